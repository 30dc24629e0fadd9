// The code-page functions of the kernel over the machine's ANSI code page.
#include <cstring>

#include "host/codepage.h"
#include "host/trace.h"
#include "w32/winbase.h"
#include "w32/winnls.h"

using namespace w32;

// Converts text between code pages and UTF-16 through the host's conversion routines, with CP_ACP
// taken as the machine's ANSI page. Both conversions build the whole result in a string before
// looking at the destination, so a length of zero asks for the size and a short buffer fails with
// nothing written.
UINT WINAPI GetACP(void) { return AnsiCodePage(); }

BOOL WINAPI IsDBCSLeadByteEx(UINT cp, BYTE c) { return IsLeadByte(cp == CP_ACP ? AnsiCodePage() : cp, c); }
BOOL WINAPI IsDBCSLeadByte(BYTE c) { return IsLeadByte(AnsiCodePage(), c); }

int WINAPI MultiByteToWideChar(UINT cp, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
    int result = 0;
    if (!src || srcLen == 0 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        size_t n = srcLen < 0 ? std::strlen(src) + 1 : size_t(srcLen);  // -1 includes the terminator
        unsigned page = (cp == CP_ACP || cp == CP_OEMCP) ? AnsiCodePage() : cp;
        std::u16string wide;
        bool ok = true;
        // Only the strict conversion can clear ok; without the flag, malformed input never ends in
        // ERROR_NO_UNICODE_TRANSLATION.
        if (flags & MB_ERR_INVALID_CHARS)
            ok = AnsiToUtf16Strict(std::string_view(src, n), page, wide);
        else
            wide = AnsiToUtf16(std::string_view(src, n), page);
        if (!ok) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        } else if (dstLen == 0) {
            result = int(wide.size());
        } else if (int(wide.size()) > dstLen) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
        } else {
            // Lengths count WCHARs, so the copy scales to bytes; no terminator is added when
            // srcLen was explicit.
            std::memcpy(dst, wide.data(), wide.size() * sizeof(WCHAR));
            result = int(wide.size());
        }
    }
    W32_TRACE("MultiByteToWideChar", result, cp, flags, src ? TraceValue::Ansi(std::string_view(src, srcLen < 0 ? std::strlen(src) : size_t(srcLen))) : TraceValue(nullptr), srcLen, dstLen);
    return result;
}

int WINAPI WideCharToMultiByte(UINT cp, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR,
                               BOOL* usedDefault) {
    if (!src || srcLen == 0 || dstLen < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    if (srcLen < 0) {
        while (src[n]) ++n;
        // The terminator is converted too: "AB" with srcLen -1 gives n = 3.
        ++n;
    } else {
        n = size_t(srcLen);
    }
    unsigned page = (cp == CP_ACP || cp == CP_OEMCP) ? AnsiCodePage() : cp;
    bool lossy = false;
    std::string out = Utf16ToAnsi(std::u16string_view(src, n), page, &lossy);
    // Set before the length checks, so a size query or a too-short buffer still reports loss.
    if (usedDefault) *usedDefault = lossy;
    if (dstLen == 0) return int(out.size());
    // Counted in bytes: a double-byte character needs two.
    if (int(out.size()) > dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size());
    return int(out.size());
}
