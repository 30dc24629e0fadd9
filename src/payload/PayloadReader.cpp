// ReadByte, ReadWord, ReadLong and ReadShortString. A field that the payload cannot deliver
// in full is a failure, so that no record is ever built from bytes that are not there.
#include "PayloadReader.h"

#include "Streams.h"
#include "rtl/little_endian.h"

uint8_t ReadByte(TStream* stream) {
    uint8_t b = 0;
    stream->ReadExact(&b, 1);
    return b;
}

uint16_t ReadWord(TStream* stream) {
    uint8_t b[2] = {};
    stream->ReadExact(b, 2);
    return le::Get16(b);
}

int32_t ReadLong(TStream* stream) {
    uint8_t b[4] = {};
    stream->ReadExact(b, 4);
    return int32_t(le::Get32(b));
}

void ReadShortString(TStream* stream, ShortString& s) {
    s.Length = ReadByte(stream);
    if (s.Length > 0) stream->ReadExact(s.Data, s.Length);
}
