// Shell objects: item-id lists, special folders, the folder browser and the shell link object.
#pragma once
#include "objbase.h"
#include "windef.h"
#include "winerror.h"
#include "winuser.h"

#pragma pack(push, 1)
// Packing to one byte makes this struct 3 bytes instead of 4, so items can follow one another at
// odd offsets.
typedef struct _SHITEMID {
    USHORT cb;  // size of this item, cb included
    // Stands for cb - 2 bytes of data: an item with 6 data bytes has cb 8, and the next item
    // starts 8 bytes after this one. A cb of 0 ends the list.
    BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
    SHITEMID mkid;
} ITEMIDLIST;
#pragma pack(pop)
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_STARTUP 0x0007
#define CSIDL_STARTMENU 0x000B
#define CSIDL_DRIVES 0x0011
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026

// Item-id lists returned by SHGetSpecialFolderLocation and SHBrowseForFolderA belong to the
// caller, who frees them with this allocator's Free and then releases the allocator.
HRESULT WINAPI SHGetMalloc(LPMALLOC* ppMalloc);
HRESULT WINAPI SHGetSpecialFolderLocation(HWND hwnd, int csidl, LPITEMIDLIST* ppidl);
BOOL WINAPI SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath);

// ---- The folder browser ----
typedef int(CALLBACK* BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
typedef struct _browseinfoA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName;
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
} BROWSEINFOA, *LPBROWSEINFOA;

#define BIF_RETURNONLYFSDIRS 0x0001
#define BIF_DONTGOBELOWDOMAIN 0x0002
#define BIF_STATUSTEXT 0x0004
// This and BFFM_SELCHANGED reach the callback in uMsg; the WM_USER messages go the other way, sent
// by the callback to the dialog's hwnd.
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_SETSTATUSTEXTA (WM_USER + 100)
#define BFFM_ENABLEOK (WM_USER + 101)
#define BFFM_SETSELECTIONA (WM_USER + 102)

LPITEMIDLIST WINAPI SHBrowseForFolderA(LPBROWSEINFOA lpbi);

// ---- The shell link object ----
extern const CLSID CLSID_ShellLink;
extern const IID IID_IShellLinkA;
extern const IID IID_IPersist;
extern const IID IID_IPersistFile;

typedef struct _WIN32_FIND_DATAA* LPWIN32_FIND_DATAA_FWD;
// An object created from CLSID_ShellLink keeps what the setters give it in memory; QueryInterface
// for IID_IPersistFile yields the interface whose Save writes the link file. Each interface
// pointer obtained needs its own Release.
struct IShellLinkA : IUnknown {
    virtual HRESULT GetPath(LPSTR pszFile, int cch, struct _WIN32_FIND_DATAA* pfd, DWORD fFlags) = 0;
    virtual HRESULT GetIDList(LPITEMIDLIST* ppidl) = 0;
    virtual HRESULT SetIDList(LPCITEMIDLIST pidl) = 0;
    virtual HRESULT GetDescription(LPSTR pszName, int cch) = 0;
    virtual HRESULT SetDescription(LPCSTR pszName) = 0;
    virtual HRESULT GetWorkingDirectory(LPSTR pszDir, int cch) = 0;
    virtual HRESULT SetWorkingDirectory(LPCSTR pszDir) = 0;
    virtual HRESULT GetArguments(LPSTR pszArgs, int cch) = 0;
    virtual HRESULT SetArguments(LPCSTR pszArgs) = 0;
    virtual HRESULT GetHotkey(WORD* pwHotkey) = 0;
    virtual HRESULT SetHotkey(WORD wHotkey) = 0;
    virtual HRESULT GetShowCmd(int* piShowCmd) = 0;
    virtual HRESULT SetShowCmd(int iShowCmd) = 0;
    virtual HRESULT GetIconLocation(LPSTR pszIconPath, int cch, int* piIcon) = 0;
    virtual HRESULT SetIconLocation(LPCSTR pszIconPath, int iIcon) = 0;
    virtual HRESULT SetRelativePath(LPCSTR pszPathRel, DWORD dwReserved) = 0;
    virtual HRESULT Resolve(HWND hwnd, DWORD fFlags) = 0;
    virtual HRESULT SetPath(LPCSTR pszFile) = 0;
};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};
struct IPersistFile : IPersist {
    // S_OK means changed and S_FALSE unchanged; both are success codes, so SUCCEEDED cannot tell
    // them apart.
    virtual HRESULT IsDirty() = 0;
    // File names are wide here although IShellLinkA takes narrow strings, so the caller converts
    // the path first.
    virtual HRESULT Load(LPCOLESTR pszFileName, DWORD dwMode) = 0;
    virtual HRESULT Save(LPCOLESTR pszFileName, BOOL fRemember) = 0;
    virtual HRESULT SaveCompleted(LPCOLESTR pszFileName) = 0;
    // The returned string is the caller's to free with CoTaskMemFree.
    virtual HRESULT GetCurFile(LPOLESTR* ppszFileName) = 0;
};
