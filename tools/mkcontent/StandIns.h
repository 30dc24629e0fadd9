// Stand-ins for the product's binary files (help file, theme, libraries, uninstaller): a short
// text header naming the file, then a body of repeating structure (text, tables and zeros) in
// which a number of bytes, block after block in a seeded order, are random. That number is
// fitted so that the file compresses to exactly the length the payload's table gives it.
#pragma once
#include <cstdint>
#include <string>

// std::runtime_error when no number of random bytes gives that compressed length.
std::string MakeBinaryStandIn(const std::string& name, uint64_t size, uint64_t compressedSize, uint64_t seed);

// The stand-in program followed by random bytes and then zero bytes up to size, as many random
// ones as make the file compress to compressedSize. The program runs as it is: the kernel never
// reads past its last segment. std::runtime_error when the program is larger than size or the
// compressed length cannot be reached.
std::string PadProgram(const std::string& program, uint64_t size, uint64_t compressedSize, uint64_t seed);
