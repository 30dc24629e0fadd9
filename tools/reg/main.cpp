// reg: the registry of a machine (W32_MACHINE, or the default machine) from the command line,
// with the verbs a Windows user knows: query, add, delete, export. Every change goes through
// the registry API, so the machine's access rules hold here as they hold for programs.
#include <cstdio>
#include <cstring>
#include <string>

#include "common.h"
#include "verbs.h"

namespace {

const char kUsage[] =
    "REG operation [parameter list]\n"
    "\n"
    "  REG QUERY  KEY [/v NAME | /ve] [/s]\n"
    "  REG ADD    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "  REG DELETE KEY [/v NAME | /ve | /va] [/f]\n"
    "  REG EXPORT KEY FILE [/y]\n"
    "\n"
    "  KEY   ROOT\\Subkey, ROOT being HKLM, HKCU, HKCR or their long names\n"
    "  TYPE  REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_DWORD_BIG_ENDIAN,\n"
    "        REG_QWORD, REG_BINARY, REG_NONE\n"
    "  /f    change or delete without asking (required when standard input is not a terminal)\n"
    "  /y    overwrite an existing FILE without asking\n"
    "\n"
    "The machine is the folder named by W32_MACHINE.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "ERROR: Invalid syntax.\n%s", kUsage);
        return 1;
    }
    std::string verb = argv[1];
    for (char& c : verb) c = char(std::toupper((unsigned char)c));
    bool help = false;
    for (int i = 1; i < argc; ++i) help = help || std::strcmp(argv[i], "/?") == 0 || std::strcmp(argv[i], "-?") == 0;
    if (help) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (verb == "QUERY") return regtool::Query(argc, argv);
    if (verb == "ADD") return regtool::Add(argc, argv);
    if (verb == "DELETE") return regtool::Delete(argc, argv);
    if (verb == "EXPORT") return regtool::Export(argc, argv);
    std::fprintf(stderr, "ERROR: Invalid syntax.\n%s", kUsage);
    return 1;
}
