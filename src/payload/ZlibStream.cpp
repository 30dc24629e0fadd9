// TCustomZlibStream and TDecompressionStream: buffering and positioning of the source, the
// inflate loop with its beep after every step, seeking by restart or skip, and the check of
// the stream's trailer.
#include "ZlibStream.h"

#include <cstring>

#include "w32/windows.h"

namespace {

voidpf HeapAllocItems(voidpf, uInt items, uInt size) {
    return HeapAlloc(GetProcessHeap(), 0, size_t(items) * size_t(size));
}

void HeapFreeItems(voidpf, voidpf address) { HeapFree(GetProcessHeap(), 0, address); }

}  // namespace

TCustomZlibStream::TCustomZlibStream(TStream* source) : Source(source) {
    // zlib's record starts zero-filled; the input buffer is written by every refill before use.
    std::memset(&ZStream, 0, sizeof ZStream);
    SourcePosition = Source->Position();
    ZStream.zalloc = HeapAllocItems;
    ZStream.zfree = HeapFreeItems;
    ZStream.next_in = InputBuffer;
    ZStream.avail_in = 0;
}

void TCustomZlibStream::Refilled() {
    if (RefillHook) RefillHook.Code(RefillHook.Context, this);
}

TDecompressionStream::TDecompressionStream(TStream* source) : TCustomZlibStream(source) {
    if (inflateInit(&ZStream) < 0) Raise<EDecompressionError>("error");
}

TDecompressionStream::~TDecompressionStream() { inflateEnd(&ZStream); }

void TDecompressionStream::Reuse(TStream* source) {
    if (inflateReset(&ZStream) < 0) Raise<EDecompressionError>("error");
    Source = source;
    SourcePosition = Source->Position();
    RefillHook = TRefillHook();
    ZStream.next_in = InputBuffer;
    ZStream.avail_in = 0;
    ZStream.next_out = nullptr;
    ZStream.avail_out = 0;
    streamEnded_ = false;
}

bool TDecompressionStream::Refill() {
    // A source in memory hands zlib its own bytes instead of a copy of them in InputBuffer: the
    // same 65,536 bytes, the same positions.
    int32_t got;
    if (auto* memory = dynamic_cast<TCustomMemoryStream*>(Source)) {
        const uint8_t* data = nullptr;
        got = memory->ReadInPlace(&data, InputBufferSize);
        if (got <= 0) return false;
        ZStream.next_in = const_cast<Bytef*>(data);  // zlib only reads through it
    } else {
        got = Source->Read(InputBuffer, InputBufferSize);
        if (got <= 0) return false;
        ZStream.next_in = InputBuffer;
    }
    ZStream.avail_in = uInt(got);
    SourcePosition = Source->Position();
    Refilled();
    return true;
}

int TDecompressionStream::InflateStep() {
    int result = inflate(&ZStream, Z_NO_FLUSH);
    // A stream that asks for a preset dictionary cannot be read: the same as damaged data.
    if (result < 0 || result == Z_NEED_DICT) Raise<ECompressionError>("error");
    MessageBeep(MB_OK);
    if (result == Z_STREAM_END) streamEnded_ = true;
    return result;
}

int32_t TDecompressionStream::Read(void* buffer, int32_t count) {
    ZStream.next_out = static_cast<Bytef*>(buffer);
    ZStream.avail_out = uInt(count > 0 ? count : 0);
    if (Source->Position() != SourcePosition) Source->SetPosition(SourcePosition);
    // The zlib stream may end before the request is met: that is a short read, never a loop.
    while (int32_t(ZStream.avail_out) > 0 && !streamEnded_) {
        if (ZStream.avail_in == 0 && !Refill()) break;
        InflateStep();
    }
    return count > 0 ? count - int32_t(ZStream.avail_out) : 0;
}

int32_t TDecompressionStream::Write(const void*, int32_t) {
    Raise<EDecompressionError>("Invalid stream operation");
}

int32_t TDecompressionStream::Seek(int32_t offset, uint16_t origin) {
    int32_t delivered = int32_t(ZStream.total_out);
    if (offset == 0 && origin == soFromBeginning) {
        if (inflateReset(&ZStream) < 0) Raise<EDecompressionError>("error");
        ZStream.next_in = InputBuffer;
        ZStream.avail_in = 0;
        streamEnded_ = false;
        Source->SetPosition(0);
        SourcePosition = 0;
    } else if ((offset >= 0 && origin == soFromCurrent) || (origin == soFromBeginning && offset > delivered)) {
        int32_t distance = origin == soFromBeginning ? offset - delivered : offset;
        if (distance > 0) {
            uint8_t scratch[4096];
            for (int32_t block = 0; block < distance / 4096; ++block) ReadExact(scratch, 4096);
            ReadExact(scratch, distance % 4096);
        }
    } else {
        Raise<EDecompressionError>("Invalid stream operation");
    }
    return int32_t(ZStream.total_out);
}

void TDecompressionStream::CheckStreamEnd() {
    // One spare byte of output: inflate may consume the end-of-block code and the trailer
    // without producing anything, but any byte it does produce is data beyond the file's size.
    uint8_t spare;
    while (!streamEnded_) {
        ZStream.next_out = &spare;
        ZStream.avail_out = 1;
        if (Source->Position() != SourcePosition) Source->SetPosition(SourcePosition);
        if (ZStream.avail_in == 0 && !Refill()) Raise<ECompressionError>("error");
        InflateStep();
        if (ZStream.avail_out == 0) Raise<ECompressionError>("error");
    }
}
