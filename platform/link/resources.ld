/* The resource segment: the section .lvresources placed after everything else the program loads,
   on a page of its own, so that it is the program's last loaded segment and the resource tool can
   resize it without moving anything the program's code refers to. */
SECTIONS
{
  .lvresources ALIGN(CONSTANT(MAXPAGESIZE)) : { KEEP(*(.lvresources)) }
}
INSERT AFTER .bss;
