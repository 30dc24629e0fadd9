// ReadByte, ReadWord, ReadLong and ReadShortString. A field that the payload cannot deliver
// in full is a failure, so that no record is ever built from bytes that are not there.
#include "PayloadReader.h"

#include "Streams.h"

uint8_t ReadByte(TStream* stream) {
    uint8_t b = 0;
    stream->ReadExact(&b, 1);
    return b;
}

uint16_t ReadWord(TStream* stream) {
    uint8_t b[2] = {};
    stream->ReadExact(b, 2);
    return uint16_t(b[0] | (b[1] << 8));
}

int32_t ReadLong(TStream* stream) {
    uint8_t b[4] = {};
    stream->ReadExact(b, 4);
    return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

void ReadShortString(TStream* stream, ShortString& s) {
    s.Length = ReadByte(stream);
    if (s.Length > 0) stream->ReadExact(s.Data, s.Length);
}
