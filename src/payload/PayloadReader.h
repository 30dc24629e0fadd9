// The PayloadReader: the four field readers of the installation data format.
#pragma once
#include <cstdint>
#include <string>

class TStream;

// A string of at most 255 bytes with its length, as the payload stores names.
struct ShortString {
    uint8_t Length = 0;
    char Data[255] = {};
    std::string ToString() const { return std::string(Data, Length); }
};

// Each reads at the current position and leaves the position after what it read; a field
// that the payload cannot deliver in full raises EReadError "Stream read error".
uint8_t ReadByte(TStream* stream);
uint16_t ReadWord(TStream* stream);
int32_t ReadLong(TStream* stream);
void ReadShortString(TStream* stream, ShortString& s);
