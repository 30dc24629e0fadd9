// TStream's inherited operations and TResourceStream.
#include "Streams.h"

#include <algorithm>
#include <cstring>
#include <memory>

int32_t TStream::Size() {
    int32_t position = Seek(0, soFromCurrent);
    int32_t size = Seek(0, soFromEnd);
    Seek(position, soFromBeginning);
    return size;
}

void TStream::ReadExact(void* buffer, int32_t count) {
    if (count != 0 && Read(buffer, count) != count) Raise<EReadError>("Stream read error");
}

void TStream::WriteExact(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) != count) Raise<EWriteError>("Stream write error");
}

int32_t TStream::CopyBytes(TStream* source, int32_t count) {
    if (count <= 0) return 0;
    const int32_t kMaxBuffer = 0xF000;
    // A small copy (most files of a payload) goes through the stack: a heap block per file of a
    // kilobyte or more costs the heap a sweep of its small free blocks every time.
    const int32_t kStackBuffer = 4096;
    int32_t bufferSize = std::min(count, kMaxBuffer);
    uint8_t onStack[kStackBuffer];
    std::unique_ptr<uint8_t[]> onHeap(bufferSize > kStackBuffer ? new uint8_t[size_t(bufferSize)] : nullptr);
    uint8_t* buffer = onHeap ? onHeap.get() : onStack;
    int32_t left = count;
    while (left > 0) {
        int32_t n = std::min(left, bufferSize);
        source->ReadExact(buffer, n);
        WriteExact(buffer, n);
        left -= n;
    }
    return count;
}

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count) {
    const uint8_t* data = nullptr;
    int32_t n = TCustomMemoryStream::ReadInPlace(&data, count);
    if (n > 0) std::memcpy(buffer, data, size_t(n));
    return n;
}

int32_t TCustomMemoryStream::ReadInPlace(const uint8_t** data, int32_t count) {
    if (position_ < 0 || count <= 0 || position_ >= size_) return 0;
    int32_t n = std::min(count, size_ - position_);
    *data = memory_ + position_;
    position_ += n;
    return n;
}

int32_t TCustomMemoryStream::Write(const void*, int32_t) {
    Raise<EStreamError>("Can't write to a read-only memory stream");
}

int32_t TCustomMemoryStream::Seek(int32_t offset, uint16_t origin) {
    switch (origin) {
        case soFromBeginning: position_ = offset; break;
        case soFromCurrent: position_ += offset; break;
        case soFromEnd: position_ = size_ + offset; break;
        default: break;
    }
    return position_;
}

TResourceStream::TResourceStream(HINSTANCE instance, const char* name, const char* type) {
    HRSRC info = FindResourceA(instance, name, type);
    if (info) handle_ = LoadResource(instance, info);
    if (!info || !handle_) Raise<EResNotFound>(rtl::Format("Resource %s not found", name));
    SetPointer(static_cast<const uint8_t*>(LockResource(handle_)), int32_t(SizeofResource(instance, info)));
}

TResourceStream::~TResourceStream() { FreeResource(handle_); }

int32_t TResourceStream::Read(void* buffer, int32_t count) {
    int32_t n = TCustomMemoryStream::Read(buffer, count);
    if (n > 0) ReleaseBehind();  // only a read that moved ends inside the resource
    return n;
}

int32_t TResourceStream::ReadInPlace(const uint8_t** data, int32_t count) {
    int32_t n = TCustomMemoryStream::ReadInPlace(data, count);
    if (n > 0) ReleaseBehind();  // a MiB behind the new position: the bytes read stay
    return n;
}

void TResourceStream::ReleaseBehind() {
    // The extraction only ever steps back to the end of the record it has just read (less than
    // the decompression stream's 64 KiB read-ahead), so one MiB behind the position is never
    // read again; handing it back a MiB at a time costs one call per MiB.
    const int32_t kKeep = 1 << 20;
    int32_t position = Offset();
    if (position < released_) released_ = position;  // read again after a seek back
    if (position - released_ < 2 * kKeep) return;
    int32_t upTo = position - kKeep;
    DWORD error = GetLastError();
    VirtualUnlock(const_cast<uint8_t*>(Memory()) + released_, size_t(upTo - released_));
    SetLastError(error);  // nothing was locked: its ERROR_NOT_LOCKED is no news to the caller
    released_ = upTo;
}

int32_t TResourceStream::Write(const void*, int32_t) {
    Raise<EStreamError>("Can't write to a read-only resource stream");
}
