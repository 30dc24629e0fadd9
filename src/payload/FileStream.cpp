// TFileStream over CreateFileA, ReadFile, WriteFile, SetFilePointer and CloseHandle.
#include "FileStream.h"

TFileStream::TFileStream(const std::string& path, DWORD disposition, DWORD attributes) {
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, attributes, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        // Building the message may change the thread's last error, so the code is saved and put
        // back: CreateTemporaryOutputFile reads it to tell a taken name from a real failure.
        DWORD error = GetLastError();
        std::string message = rtl::Format("Cannot create file %s", path);
        SetLastError(error);
        Raise<EFCreateError>(message);
    }
}

TFileStream::~TFileStream() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    DWORD done = 0;
    if (count <= 0 || !ReadFile(handle_, buffer, DWORD(count), &done, nullptr)) return 0;
    return int32_t(done);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    DWORD done = 0;
    // A failed write gives 0 and a partial one a smaller count; WriteExact compares that with its
    // request and raises EWriteError.
    if (count <= 0 || !WriteFile(handle_, buffer, DWORD(count), &done, nullptr)) return 0;
    return int32_t(done);
}

int32_t TFileStream::Seek(int32_t offset, uint16_t origin) {
    DWORD method = origin == soFromBeginning ? FILE_BEGIN : origin == soFromCurrent ? FILE_CURRENT : FILE_END;
    // Without a high part, a failing SetFilePointer gives 0xFFFFFFFF, which comes back as -1.
    return int32_t(SetFilePointer(handle_, offset, nullptr, method));
}
