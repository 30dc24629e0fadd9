// The shell link object (CLSID_ShellLink): IShellLinkA to describe a link, IPersistFile to save
// it as a .lnk file. Each interface is a part of its own, so that the trace shows through which
// interface every AddRef, Release and method call came; the parts share one reference count.
#include "shelllink.h"

#include <algorithm>
#include <cstring>

#include "host/codepage.h"
#include "host/trace.h"
#include "ole32/guidtext.h"
#include "w32/winbase.h"
#include "w32/winnls.h"
#include "w32/shlobj.h"
#include "w32/winuser.h"

const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace w32 {
namespace {

// Copies text into a caller's buffer of cch characters, cut short if need be, always terminated.
void CopyOut(const std::string& text, LPSTR out, int cch) {
    // cch must be at least 1, which the callers check first: zero would turn cch - 1 into a huge
    // size_t and lift the limit. With cch 4, a ten-character text gives three characters and the
    // terminator at out[3].
    size_t n = std::min(text.size(), size_t(cch - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool IsAscii(const std::string& s) {
    // The cast matters where char is signed: a byte such as 0xE9 would otherwise be negative and
    // pass as below 0x80.
    return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

TraceValue Hr(HRESULT hr) { return TraceValue((long)hr); }
// A null name is traced as null instead of being handed to the conversion.
TraceValue Wide(LPCOLESTR s) { return s ? TraceValue::Utf8(Utf16ToUtf8(s)) : TraceValue(nullptr); }

// The object owns both interface parts as members, and each part points back to it without holding
// a reference. All of them therefore live and die together, when the shared count reaches zero in
// ReleaseRef.
class ShellLink {
public:
    static HRESULT Create(REFIID riid, void** ppv) {
        // The count starts at 1 for this function. A successful Query makes it 2 and the release
        // below brings it back to 1; after a failed Query the same release reaches 0 and deletes
        // the object.
        auto* obj = new ShellLink();
        HRESULT hr = obj->Query(riid, ppv);
        obj->ReleaseRef();  // the caller holds the only reference now, or none
        return hr;
    }

private:
    struct LinkPart final : IShellLinkA {
        ShellLink* self;
        explicit LinkPart(ShellLink* s) : self(s) {}

        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            HRESULT hr = self->Query(riid, ppv);
            // Reading *ppv here is sound after a failure too, because Query stores either an
            // interface or null whenever ppv is given.
            W32_TRACE("IShellLinkA::QueryInterface", Hr(hr), static_cast<const void*>(this),
                      TraceValue::Utf8(GuidToString(riid)), ppv ? static_cast<const void*>(*ppv) : nullptr);
            return hr;
        }
        ULONG AddRef() override {
            ULONG r = self->AddRefRef();
            W32_TRACE("IShellLinkA::AddRef", (unsigned long)r, static_cast<const void*>(this));
            return r;
        }
        ULONG Release() override {
            const void* me = this;
            ULONG r = self->ReleaseRef();  // may destroy the object, and this part with it
            W32_TRACE("IShellLinkA::Release", (unsigned long)r, me);
            return r;
        }
        HRESULT GetPath(LPSTR file, int cch, WIN32_FIND_DATAA* fd, DWORD flags) override {
            HRESULT hr = self->GetPath(file, cch, fd);
            W32_TRACE("IShellLinkA::GetPath", Hr(hr), static_cast<const void*>(this), cch, (unsigned long)flags);
            return hr;
        }
        HRESULT GetIDList(LPITEMIDLIST* ppidl) override {
            // The result is cleared although the call fails, so a caller that ignores the HRESULT
            // does not go on to free a stray pointer.
            if (ppidl) *ppidl = nullptr;
            return Unsupported("IShellLinkA::GetIDList");
        }
        HRESULT SetIDList(LPCITEMIDLIST) override { return Unsupported("IShellLinkA::SetIDList"); }
        HRESULT GetDescription(LPSTR name, int cch) override {
            HRESULT hr = (!name || cch <= 0) ? E_INVALIDARG : S_OK;
            // A description longer than the buffer is cut and still reported as S_OK.
            if (hr == S_OK) CopyOut(self->description_, name, cch);
            W32_TRACE("IShellLinkA::GetDescription", Hr(hr), static_cast<const void*>(this), cch);
            return hr;
        }
        HRESULT SetDescription(LPCSTR name) override {
            HRESULT hr = name ? S_OK : E_INVALIDARG;
            // An empty string is accepted and clears the description; the encoder then writes no
            // name string. Null leaves the old text and the dirty flag as they were.
            if (name) {
                self->description_ = name;
                self->dirty_ = true;
            }
            W32_TRACE("IShellLinkA::SetDescription", Hr(hr), static_cast<const void*>(this), name);
            return hr;
        }
        // A link records no working directory, arguments, hot key, show command or icon of its
        // own: the getters give the defaults, the setters are not offered.
        HRESULT GetWorkingDirectory(LPSTR dir, int cch) override { return Empty("IShellLinkA::GetWorkingDirectory", dir, cch); }
        HRESULT SetWorkingDirectory(LPCSTR) override { return Unsupported("IShellLinkA::SetWorkingDirectory"); }
        HRESULT GetArguments(LPSTR args, int cch) override { return Empty("IShellLinkA::GetArguments", args, cch); }
        HRESULT SetArguments(LPCSTR) override { return Unsupported("IShellLinkA::SetArguments"); }
        HRESULT GetHotkey(WORD* key) override {
            HRESULT hr = key ? S_OK : E_INVALIDARG;
            if (key) *key = 0;
            W32_TRACE("IShellLinkA::GetHotkey", Hr(hr), static_cast<const void*>(this));
            return hr;
        }
        HRESULT SetHotkey(WORD) override { return Unsupported("IShellLinkA::SetHotkey"); }
        HRESULT GetShowCmd(int* cmd) override {
            HRESULT hr = cmd ? S_OK : E_INVALIDARG;
            // The same value the encoder puts in the header of every link file, so object and file
            // agree.
            if (cmd) *cmd = SW_SHOWNORMAL;
            W32_TRACE("IShellLinkA::GetShowCmd", Hr(hr), static_cast<const void*>(this));
            return hr;
        }
        HRESULT SetShowCmd(int) override { return Unsupported("IShellLinkA::SetShowCmd"); }
        HRESULT GetIconLocation(LPSTR path, int cch, int* index) override {
            // The index is set even when the path buffer is then refused.
            if (index) *index = 0;
            return Empty("IShellLinkA::GetIconLocation", path, cch);
        }
        HRESULT SetIconLocation(LPCSTR, int) override { return Unsupported("IShellLinkA::SetIconLocation"); }
        HRESULT SetRelativePath(LPCSTR, DWORD) override { return Unsupported("IShellLinkA::SetRelativePath"); }
        HRESULT Resolve(HWND, DWORD) override { return Unsupported("IShellLinkA::Resolve"); }
        HRESULT SetPath(LPCSTR file) override {
            HRESULT hr = file ? S_OK : E_INVALIDARG;
            if (file) {
                // The path is made absolute now, so a later change of the current directory does
                // not move the target. The trace below shows the text as the caller gave it.
                self->path_ = QualifyTargetPath(file);
                self->dirty_ = true;
            }
            W32_TRACE("IShellLinkA::SetPath", Hr(hr), static_cast<const void*>(this), file);
            return hr;
        }

        HRESULT Unsupported(const char* fn) {
            W32_TRACE(fn, Hr(E_NOTIMPL), static_cast<const void*>(this));
            return E_NOTIMPL;
        }
        // Serves the text getters whose value is always empty; it makes the same buffer check as
        // GetDescription, so a buffer without room for the terminator is refused.
        HRESULT Empty(const char* fn, LPSTR out, int cch) {
            HRESULT hr = (!out || cch <= 0) ? E_INVALIDARG : S_OK;
            if (hr == S_OK) out[0] = '\0';
            W32_TRACE(fn, Hr(hr), static_cast<const void*>(this), cch);
            return hr;
        }
    };

    struct PersistPart final : IPersistFile {
        ShellLink* self;
        explicit PersistPart(ShellLink* s) : self(s) {}

        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            HRESULT hr = self->Query(riid, ppv);
            W32_TRACE("IPersistFile::QueryInterface", Hr(hr), static_cast<const void*>(this),
                      TraceValue::Utf8(GuidToString(riid)), ppv ? static_cast<const void*>(*ppv) : nullptr);
            return hr;
        }
        ULONG AddRef() override {
            ULONG r = self->AddRefRef();
            W32_TRACE("IPersistFile::AddRef", (unsigned long)r, static_cast<const void*>(this));
            return r;
        }
        ULONG Release() override {
            // Kept in a local because ReleaseRef may delete the object: after it, only this
            // address and the returned count are used.
            const void* me = this;
            ULONG r = self->ReleaseRef();
            W32_TRACE("IPersistFile::Release", (unsigned long)r, me);
            return r;
        }
        HRESULT GetClassID(CLSID* id) override {
            HRESULT hr = id ? S_OK : E_POINTER;
            if (id) *id = CLSID_ShellLink;
            W32_TRACE("IPersistFile::GetClassID", Hr(hr), static_cast<const void*>(this));
            return hr;
        }
        HRESULT IsDirty() override {
            // S_FALSE is also a success code, so callers have to compare with S_OK; SUCCEEDED
            // would accept both answers.
            HRESULT hr = self->dirty_ ? S_OK : S_FALSE;
            W32_TRACE("IPersistFile::IsDirty", Hr(hr), static_cast<const void*>(this));
            return hr;
        }
        HRESULT Load(LPCOLESTR name, DWORD mode) override {
            // Since loading is refused, the remembered file name can only come from a Save.
            W32_TRACE("IPersistFile::Load", Hr(E_NOTIMPL), static_cast<const void*>(this), Wide(name), (unsigned long)mode);
            return E_NOTIMPL;
        }
        HRESULT Save(LPCOLESTR name, BOOL remember) override {
            HRESULT hr = self->Save(name, remember);
            W32_TRACE("IPersistFile::Save", Hr(hr), static_cast<const void*>(this), Wide(name), remember != 0);
            return hr;
        }
        HRESULT SaveCompleted(LPCOLESTR name) override {
            // Nothing is left to do here: Save has already written the file and updated the
            // remembered name and the dirty flag.
            W32_TRACE("IPersistFile::SaveCompleted", Hr(S_OK), static_cast<const void*>(this), Wide(name));
            return S_OK;
        }
        HRESULT GetCurFile(LPOLESTR* out) override {
            HRESULT hr = self->GetCurFile(out);
            W32_TRACE("IPersistFile::GetCurFile", Hr(hr), static_cast<const void*>(this));
            return hr;
        }
    };

    // The parts only store the pointer, so passing this before construction has finished is
    // harmless.
    ShellLink() : link_(this), persist_(this) {}

    ULONG AddRefRef() { return ++refs_; }
    ULONG ReleaseRef() {
        // The new count is copied out first, since refs_ no longer exists after the delete.
        ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }

    HRESULT Query(REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        // IUnknown is answered with the link part whichever part was asked, because COM clients
        // compare IUnknown pointers to tell whether two interfaces belong to one object. IPersist
        // shares the persist part, being the base of IPersistFile. The casts fix the exact
        // interface pointer that goes through the void*.
        if (riid == IID_IUnknown || riid == IID_IShellLinkA) {
            *ppv = static_cast<IShellLinkA*>(&link_);
        } else if (riid == IID_IPersistFile || riid == IID_IPersist) {
            *ppv = static_cast<IPersistFile*>(&persist_);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // Reached only when an interface was handed out; the early returns leave the count alone.
        AddRefRef();
        return S_OK;
    }

    HRESULT GetPath(LPSTR file, int cch, WIN32_FIND_DATAA* fd) {
        if (!file || cch <= 0) return E_INVALIDARG;
        CopyOut(path_, file, cch);
        if (fd) {
            // Zeroed first, so for a target that does not exist the attributes, times and size
            // read as zero and only the name is filled in.
            std::memset(fd, 0, sizeof *fd);
            LinkTargetFacts facts = DescribeTarget(path_);
            if (facts.exists) {
                fd->dwFileAttributes = facts.attributes;
                fd->ftCreationTime = facts.creationTime;
                fd->ftLastAccessTime = facts.accessTime;
                fd->ftLastWriteTime = facts.writeTime;
                fd->nFileSizeLow = facts.size;
            }
            // For C:\Docs\a.txt the last backslash is at index 7 and the name is a.txt; a path
            // without one is used whole.
            size_t leaf = path_.find_last_of('\\');
            CopyOut(leaf == std::string::npos ? path_ : path_.substr(leaf + 1), fd->cFileName, MAX_PATH);
        }
        // With no target set the caller gets an empty string and S_FALSE, not an error.
        return path_.empty() ? S_FALSE : S_OK;
    }

    HRESULT Save(LPCOLESTR name, BOOL remember) {
        std::u16string wide;
        if (name)
            wide = name;
        else if (!curFile_.empty())
            wide = curFile_;
        else
            return E_INVALIDARG;
        // An empty name is refused; only a null one falls back to the remembered file.
        if (wide.empty()) return E_INVALIDARG;

        // The platform's files take paths in the machine's ANSI code page.
        BOOL lossy = FALSE;
        // This first call only measures. The length is passed explicitly, so n leaves out the
        // terminator, and the string below is sized to exactly the n bytes the second call fills.
        int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), int(wide.size()), nullptr, 0, nullptr, &lossy);
        if (n <= 0) return E_INVALIDARG;
        std::string ansi(size_t(n), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), int(wide.size()), ansi.data(), n, nullptr, &lossy);
        if (lossy) return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);  // no file under a wrong name

        ShellLinkContent content;
        content.targetAnsi = path_;
        // ASCII text is the same in both forms, so targetWide stays empty and the encoder writes
        // the short link info header of 0x1C bytes. Any other path is stored in UTF-16 as well,
        // with a header of 0x24 bytes.
        if (!IsAscii(path_)) content.targetWide = AnsiToUtf16(path_);
        content.description = AnsiToUtf16(description_);
        // The facts are gathered at each save, not when the path was set. A missing target does
        // not stop the save; its header fields are written as zero.
        content.target = DescribeTarget(path_);
        content.volume = DescribeVolume(path_);
        HRESULT hr = WriteLinkFile(ansi, EncodeShellLink(content));
        // Without remember the call writes a copy: the current file and the dirty flag stay as
        // they were, as they also do after a failed write.
        if (SUCCEEDED(hr) && remember) {
            curFile_ = wide;
            dirty_ = false;
        }
        return hr;
    }

    HRESULT GetCurFile(LPOLESTR* out) {
        if (!out) return E_POINTER;
        // Before any remembered save the caller gets the default pattern with S_FALSE, so the two
        // cases can be told apart.
        const std::u16string text = curFile_.empty() ? u"*.lnk" : curFile_;
        // The caller owns this block and frees it with CoTaskMemFree. The size counts the
        // terminator: the five characters of *.lnk take 12 bytes.
        auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
        if (!copy) {
            *out = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
        *out = copy;
        return curFile_.empty() ? S_FALSE : S_OK;
    }

    // The first reference belongs to Create, which gives it up before returning.
    ULONG refs_ = 1;
    LinkPart link_;
    PersistPart persist_;
    // Empty means no target, and the encoder then leaves out the link info.
    std::string path_;         // the target's full Windows path (ANSI)
    std::string description_;  // ANSI
    std::u16string curFile_;   // the file the object was last saved to with fRemember
    // Set by SetPath and SetDescription even when the text is unchanged; cleared only by a
    // successful Save with remember.
    bool dirty_ = false;
};

}  // namespace

// On success the caller holds the one reference and must release it; on failure no object remains.
HRESULT CreateShellLinkObject(REFIID riid, void** ppv) { return ShellLink::Create(riid, ppv); }

}  // namespace w32
