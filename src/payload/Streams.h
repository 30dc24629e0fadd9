// The stream classes: the abstract TStream with its exact forms and copy, TCustomMemoryStream,
// reading over bytes in memory, and TResourceStream, the read-only stream over a resource of the
// installer's own module.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/sysutils.h"
#include "w32/windows.h"

enum : uint16_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;
    virtual void ChangeSize(int32_t) {}
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual int32_t Seek(int32_t offset, uint16_t origin) = 0;

    int32_t Position() { return Seek(0, soFromCurrent); }
    void SetPosition(int32_t position) { Seek(position, soFromBeginning); }
    int32_t Size();
    // Read or write exactly count bytes, raising EReadError / EWriteError when short.
    void ReadExact(void* buffer, int32_t count);
    void WriteExact(const void* buffer, int32_t count);
    // Copies exactly count bytes from source through one buffer of at most 61,440 bytes.
    int32_t CopyBytes(TStream* source, int32_t count);
};

// A read-only stream over bytes in memory that it does not own: reads are short and silent at
// the end, Seek accepts any position (reads from outside the bytes give nothing), and writing
// raises EStreamError. The resource stream reads this way; so do the tests' streams over bytes.
class TCustomMemoryStream : public TStream {
public:
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, uint16_t origin) override;
    const uint8_t* Memory() const { return memory_; }
    // Read without the copy: what Read(buffer, count) would copy stays where it is, and *data
    // points at it; the position moves and the count comes back as Read's would. The bytes stay
    // valid while the stream lives.
    virtual int32_t ReadInPlace(const uint8_t** data, int32_t count);

protected:
    void SetPointer(const uint8_t* memory, int32_t size) {
        memory_ = memory;
        size_ = size;
    }
    int32_t Offset() const { return position_; }

private:
    const uint8_t* memory_ = nullptr;
    int32_t size_ = 0;
    int32_t position_ = 0;
};

// Reading moves forward through the locked resource; the pages left well behind the read position
// are handed back (VirtualUnlock), so a payload of any size keeps the resident memory flat.
class TResourceStream : public TCustomMemoryStream {
public:
    // Finds, loads and locks the resource; EResNotFound "Resource %s not found" when missing.
    TResourceStream(HINSTANCE instance, const char* name, const char* type);
    ~TResourceStream() override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t ReadInPlace(const uint8_t** data, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

private:
    void ReleaseBehind();

    HGLOBAL handle_ = nullptr;
    int32_t released_ = 0;  // the bytes before this offset have been handed back
};
