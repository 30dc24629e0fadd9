// Writing a link file so that a failed save never leaves a broken link: the bytes go to a
// temporary file in the link's own folder, which is flushed and then renamed over the link.
#include "host/codepage.h"
#include "shelllink.h"
#include "w32/winbase.h"

namespace w32 {
namespace {

HRESULT HresultFromError(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return E_FAIL;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return STG_E_PATHNOTFOUND;
        case ERROR_ACCESS_DENIED: return E_ACCESSDENIED;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return STG_E_MEDIUMFULL;
        default: return HRESULT_FROM_WIN32(error);
    }
}

}  // namespace

HRESULT WriteLinkFile(const std::string& ansiPath, const std::string& bytes) {
    if (ansiPath.empty()) return E_INVALIDARG;
    char temp[MAX_PATH + 1] = {};
    if (GetTempFileNameA(ansiPath.substr(0, AnsiLeafStart(ansiPath)).c_str(), "lnk", 0, temp) == 0) return HresultFromError(GetLastError());

    DWORD error = ERROR_SUCCESS;
    HANDLE h = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else {
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) || written != bytes.size())
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        else if (!FlushFileBuffers(h))
            error = GetLastError();
        if (!CloseHandle(h) && !error) error = GetLastError();
    }
    if (!error && !MoveFileExA(temp, ansiPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error) {
        DeleteFileA(temp);
        return HresultFromError(error);
    }
    return S_OK;
}

}  // namespace w32
