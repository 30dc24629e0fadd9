// Stand-ins for the product's binary files (help file, theme, libraries, uninstaller): a short
// text header naming the file, then seeded pseudo-random data mixed with repeating structure in
// a proportion that gives each file roughly the compressibility of what it stands for.
#pragma once
#include <cstdint>
#include <string>

std::string MakeBinaryStandIn(const std::string& name, uint64_t size, double randomShare, uint64_t seed);

// The stand-in program padded with zero bytes to size; std::runtime_error when it is larger.
std::string PadProgram(const std::string& program, uint64_t size);
