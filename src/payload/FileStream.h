// TFileStream: a disk file created for writing (create-always, no sharing), written straight
// through WriteFile and closed when the stream is freed.
#pragma once
#include <cstdint>
#include <string>

#include "Streams.h"

class TFileStream : public TStream {
public:
    // CreateFileA(GENERIC_READ | GENERIC_WRITE, no sharing, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    // EFCreateError "Cannot create file %s" with the path when no handle comes back, with
    // CreateFileA's error left in GetLastError. CREATE_NEW makes a file that must not exist yet;
    // FILE_ATTRIBUTE_TEMPORARY marks a file that is to be renamed or deleted before the run ends.
    explicit TFileStream(const std::string& path, DWORD disposition = CREATE_ALWAYS,
                         DWORD attributes = FILE_ATTRIBUTE_NORMAL);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    // The count that WriteFile wrote; 0 when WriteFile fails.
    int32_t Write(const void* buffer, int32_t count) override;
    int32_t Seek(int32_t offset, uint16_t origin) override;

    HANDLE Handle() const { return handle_; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};
