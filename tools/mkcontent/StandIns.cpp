// The binary stand-ins.
#include "StandIns.h"

#include <stdexcept>

#include "SyntheticContent.h"

std::string MakeBinaryStandIn(const std::string& name, uint64_t size, double randomShare, uint64_t seed) {
    std::string out = "LUMIVANE STAND-IN FILE\r\nName: " + name +
                      "\r\nProduct: Lumivane 2.4, Corvandel\r\n"
                      "This file takes the place of the product's own in builds of the setup program.\r\n";
    out.push_back('\x1A');  // end of text for anyone who types the file
    out.push_back('\0');
    if (out.size() > size) throw std::runtime_error(name + ": too small for its header");
    auto rest = payload::MixedSource(size - out.size(), seed, randomShare);
    out += payload::ReadAll(*rest);
    return out;
}

std::string PadProgram(const std::string& program, uint64_t size) {
    if (program.size() > size)
        throw std::runtime_error("the stand-in program is " + std::to_string(program.size()) + " bytes, more than " +
                                 std::to_string(size));
    return program + std::string(size_t(size - program.size()), '\0');
}
