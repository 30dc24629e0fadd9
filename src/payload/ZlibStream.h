// The zlib streams: TCustomZlibStream holds what every zlib stream shares (its source, the
// source position it last left, the refill notification, zlib's state and a 64 KiB input
// buffer inside the object); TDecompressionStream is the read-only, forward-only stream that
// inflates one zlib stream read from its source.
#pragma once
#include <zlib.h>

#include <cstdint>

#include "Streams.h"
#include "rtl/sysutils.h"

RTL_EXCEPTION_CLASS(EZlibError, Exception);
RTL_EXCEPTION_CLASS(ECompressionError, EZlibError);
RTL_EXCEPTION_CLASS(EDecompressionError, EZlibError);

class TCustomZlibStream;

// A notification called after every refill of the input buffer, with a context of its user's.
struct TRefillHook {
    void (*Code)(void* context, TCustomZlibStream* sender) = nullptr;
    void* Context = nullptr;
    explicit operator bool() const { return Code != nullptr; }
};

class TCustomZlibStream : public TStream {
public:
    enum { InputBufferSize = 65536 };

    TCustomZlibStream(const TCustomZlibStream&) = delete;
    TCustomZlibStream& operator=(const TCustomZlibStream&) = delete;

    TStream* Source = nullptr;     // borrowed, never freed here
    int32_t SourcePosition = 0;    // where the last refill left the source
    TRefillHook RefillHook;
    z_stream ZStream;
    uint8_t InputBuffer[InputBufferSize];

protected:
    // Remembers the source and its position; sets zlib's allocation callbacks to the process heap.
    explicit TCustomZlibStream(TStream* source);
    // Called after every refill.
    void Refilled();
};

class TDecompressionStream : public TCustomZlibStream {
public:
    // Initialises the inflater (zlib format, 15 window bits); reads nothing from the source.
    explicit TDecompressionStream(TStream* source);
    ~TDecompressionStream() override;

    // Makes this stream what creation over source would make it (the source's current position
    // as the start of the input, nothing buffered, no refill notification, nothing delivered),
    // keeping the inflater's memory and the input buffer: inflateReset instead of inflateEnd and
    // inflateInit, so that a run of many small files allocates nothing per file. Reads nothing
    // from the source; a failed reset raises EDecompressionError "error".
    void Reuse(TStream* source);

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, uint16_t origin) override;

    // Drives the inflater past the bytes delivered so far to the end of the zlib stream, so that
    // zlib checks the Adler-32 trailer. More inflated data, a bad check value or a source that
    // ends before the trailer is ECompressionError "error".
    void CheckStreamEnd();

private:
    // Refills the input buffer from the source; false when the source had nothing more.
    bool Refill();
    // One inflate step followed by the beep; raises on a negative result or a dictionary request.
    int InflateStep();

    bool streamEnded_ = false;  // inflate reported Z_STREAM_END; nothing more will come out
};
