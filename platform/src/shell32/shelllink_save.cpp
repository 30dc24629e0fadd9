// Writing a link file so that a failed save never leaves a broken link: the bytes go to a
// temporary file in the link's own folder, made without a name where the file system can, which
// is then renamed over the link, write-through: when Save returns, the link is on the disk for
// every program (the shell reads it at once), its data before its name, so a power cut leaves the
// old link, the new one or none, never a broken one, and never a temporary that no list names.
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
    // A temporary name in the link's folder; the one that worked last serves again (its file has
    // been renamed away since).
    static unsigned number = 1;
    const std::string folder = ansiPath.substr(0, AnsiLeafStart(ansiPath));
    std::string temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    for (unsigned attempt = 0; attempt < 0x10000 && h == INVALID_HANDLE_VALUE; ++attempt) {
        unsigned n = (number + attempt) & 0xFFFF;
        char name[] = "lnk0000.TMP";
        for (int digit = 0; digit < 4; ++digit) name[6 - digit] = "0123456789ABCDEF"[(n >> (4 * digit)) & 0xF];
        temp = folder + name;
        if (temp.size() >= MAX_PATH) return HresultFromError(ERROR_FILENAME_EXCED_RANGE);
        h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            number = n;
            break;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return HresultFromError(error);
    }
    if (h == INVALID_HANDLE_VALUE) return HresultFromError(error);

    error = ERROR_SUCCESS;
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) || written != bytes.size())
        error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    if (!CloseHandle(h) && !error) error = GetLastError();
    if (!error && !MoveFileExA(temp.c_str(), ansiPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) error = GetLastError();
    if (error) {
        DeleteFileA(temp.c_str());
        return HresultFromError(error);
    }
    return S_OK;
}

}  // namespace w32
