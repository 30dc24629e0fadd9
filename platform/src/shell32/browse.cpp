// SHBrowseForFolderA: a modal "Browse for Folder" dialog over its owner with the request's title,
// a status line (BIF_STATUSTEXT), the folder tree and OK/Cancel. The callback hears
// BFFM_INITIALIZED and BFFM_SELCHANGED and may send BFFM_SETSELECTIONA, BFFM_SETSTATUSTEXTA and
// BFFM_ENABLEOK. OK is disabled on items without a file-system path. The answer is an item-id
// list from the task allocator (freed through the shell's IMalloc), or null when cancelled.
#include <algorithm>
#include <cstring>

#include "browse.h"
#include "browse_tree.h"
#include "frontend/frontend.h"
#include "host/trace.h"
#include "itemidlist.h"
#include "user32/dialog.h"
#include "user32/dialog_state.h"
#include "user32/text_layout.h"

namespace w32 {
namespace {

constexpr int kTitleId = 0x3742;
constexpr int kStatusId = 0x3743;
constexpr int kTreeId = 0x3741;

struct BrowseRequest {
    LPBROWSEINFOA info;
    LPITEMIDLIST result = nullptr;
    bool initialised = false;
    bool selectionReported = false;
};


// The browser's layout in pixels: the request's title (up to three lines) and the status line
// (two) above the tree, OK and Cancel at the bottom right. On a screen too low for it the tree
// gives up its height (down to a few rows), so that the buttons stay on the screen.
DialogTemplate BrowserTemplate(const BROWSEINFOA& bi, int screenHeight) {
    const int width = 306, margin = 10, line = 13;
    const int buttonW = 75, buttonH = 23, gap = 6;
    const int height = std::clamp(screenHeight - kCaptionY - kFrameBottom, 150, 260);
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.caption = "Browse for Folder";
    t.inPixels = true;
    t.cx = width;
    t.cy = height;
    int inner = width - 2 * margin;
    std::string title = bi.lpszTitle ? bi.lpszTitle : "";
    int titleLines = std::clamp(int(WrapToWidth(title, inner).size()), 1, 3);
    int y = 6;
    t.items.push_back(PixelItem("Static", title, SS_LEFT | SS_NOPREFIX, kTitleId, margin, y, inner, titleLines * line));
    y += titleLines * line + 6;
    if (bi.ulFlags & BIF_STATUSTEXT) {
        t.items.push_back(PixelItem("Static", "", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, kStatusId, margin, y, inner, 2 * line));
        y += 2 * line + 6;
    }
    int buttonTop = height - margin - buttonH;
    t.items.push_back(PixelItem("SysTreeView32", "", WS_TABSTOP | WS_BORDER, kTreeId, margin, y, inner, buttonTop - 8 - y));
    t.items.push_back(PixelItem("Button", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, width - margin - 2 * buttonW - gap,
                                buttonTop, buttonW, buttonH));
    t.items.push_back(PixelItem("Button", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, width - margin - buttonW,
                                buttonTop, buttonW, buttonH));
    return t;
}

BrowseRequest* RequestOf(HWND h) {
    Window* w = GetWindow(h);
    return w ? reinterpret_cast<BrowseRequest*>(w->userData) : nullptr;
}

void Callback(HWND h, BrowseRequest* req, UINT msg, LPARAM lp) {
    if (req->info->lpfn) req->info->lpfn(h, msg, lp, req->info->lParam);
}

LPITEMIDLIST IdListOf(const FolderItem* item) {
    return CreateIdList(item->kind, item->kind == ShellItemKind::Folder ? item->path : std::string());
}

// The selection changed: OK follows whether the item is a folder, then the callback hears of it.
void SelectionChanged(HWND h) {
    Window* dlg = GetWindow(h);
    BrowseRequest* req = RequestOf(h);
    FolderTree* tree = TreeOf(FindChild(dlg, kTreeId));
    if (!req || !tree || !tree->Selected()) return;
    const FolderItem* item = tree->Selected();
    TraceEvent("browse-selection", {{"name", TraceValue(item->name.c_str())}, {"path", TraceValue(item->path.c_str())}});
    if (Window* ok = FindChild(dlg, IDOK)) EnableWindow(ok->handle, !item->path.empty());
    if (!req->initialised) return;  // the callback hears of the first selection after BFFM_INITIALIZED
    req->selectionReported = true;
    LPITEMIDLIST pidl = IdListOf(item);
    Callback(h, req, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl));
    CoTaskMemFree(pidl);
}

INT_PTR CALLBACK BrowserProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* dlg = GetWindow(h);
    switch (msg) {
        case WM_INITDIALOG: {
            auto* req = reinterpret_cast<BrowseRequest*>(lp);
            dlg->userData = reinterpret_cast<LONG_PTR>(req);
            Window* treeControl = FindChild(dlg, kTreeId);
            AttachFolderTree(treeControl);
            FolderTree* tree = TreeOf(treeControl);
            if (req->info->pidlRoot && IdListKind(req->info->pidlRoot) == ShellItemKind::Folder)
                if (FolderItem* start = tree->FindPath(IdListPath(req->info->pidlRoot))) tree->Select(start);
            KeepSelectionInView(treeControl);
            SelectionChanged(h);
            MoveFocus(treeControl);
            req->initialised = true;
            Callback(h, req, BFFM_INITIALIZED, 0);
            if (!req->selectionReported && GetWindow(h)) SelectionChanged(h);
            return FALSE;  // the focus is set: the tree
        }
        case WM_COMMAND:
            if (HIWORD(wp) == kTreeSelectionChanged) {
                SelectionChanged(h);
                return TRUE;
            }
            if (HIWORD(wp) != BN_CLICKED) return FALSE;
            if (LOWORD(wp) == IDOK) {
                FolderTree* tree = TreeOf(FindChild(dlg, kTreeId));
                BrowseRequest* req = RequestOf(h);
                Window* ok = FindChild(dlg, IDOK);
                if (!tree || !req || !tree->Selected() || (ok && !ok->enabled)) return TRUE;
                req->result = IdListOf(tree->Selected());
                if (req->info->pszDisplayName) {
                    std::string name = tree->Selected()->name.substr(0, MAX_PATH - 1);
                    std::memcpy(req->info->pszDisplayName, name.c_str(), name.size() + 1);
                }
                EndDialog(h, IDOK);
                return TRUE;
            }
            if (LOWORD(wp) == IDCANCEL) {
                EndDialog(h, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        case BFFM_SETSELECTIONA: {
            Window* treeControl = FindChild(dlg, kTreeId);
            if (!treeControl || !lp) return FALSE;
            if (wp) return DeliverMessage(treeControl, kBrowserSelectPath, 0, lp);
            auto pidl = reinterpret_cast<LPCITEMIDLIST>(lp);
            if (IdListKind(pidl) == ShellItemKind::Folder) {
                std::string path = IdListPath(pidl);
                return DeliverMessage(treeControl, kBrowserSelectPath, 0, reinterpret_cast<LPARAM>(path.c_str()));
            }
            const char* name = IdListKind(pidl) == ShellItemKind::MyComputer ? "My Computer" : "Desktop";
            return DeliverMessage(treeControl, kBrowserSelectItem, 0, reinterpret_cast<LPARAM>(name));
        }
        case kBrowserSelectPath:
            return DeliverMessage(FindChild(dlg, kTreeId), kBrowserSelectPath, 0, lp);
        case kBrowserSelectItem:
            return DeliverMessage(FindChild(dlg, kTreeId), kBrowserSelectItem, 0, lp);
        case BFFM_SETSTATUSTEXTA:
            if (Window* status = FindChild(dlg, kStatusId))
                DeliverMessage(status, WM_SETTEXT, 0, lp ? lp : reinterpret_cast<LPARAM>(""));
            return TRUE;
        case BFFM_ENABLEOK:
            if (Window* ok = FindChild(dlg, IDOK)) EnableWindow(ok->handle, lp != 0);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace
}  // namespace w32

using namespace w32;

LPITEMIDLIST WINAPI SHBrowseForFolderA(LPBROWSEINFOA bi) {
    LPITEMIDLIST result = nullptr;
    Window* owner = bi && bi->hwndOwner ? GetWindow(bi->hwndOwner) : nullptr;
    if (bi && ActiveFrontEnd()) {
        BrowseRequest req{bi};
        int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
        DialogTemplate t = BrowserTemplate(*bi, screenH);
        Window* dlg = CreateDialogWindow(nullptr, t, owner, BrowserProc, reinterpret_cast<LPARAM>(&req), true);
        if (dlg) {
            DialogOf(dlg)->frontKind = "browser";
            // Centred over the owner, or on the screen, and kept on the screen: where it does not
            // fit, its top left corner stays visible.
            int cx, cy;
            if (owner) {
                cx = (owner->rect.left + owner->rect.right) / 2;
                cy = (owner->rect.top + owner->rect.bottom) / 2;
            } else {
                cx = screenW / 2;
                cy = screenH / 2;
            }
            int x = std::max(0, std::min(cx - dlg->Width() / 2, screenW - dlg->Width()));
            int y = std::max(0, std::min(cy - dlg->Height() / 2, screenH - dlg->Height()));
            SetWindowPos(dlg->handle, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
            RunModalDialog(dlg);
            result = req.result;
        }
    }
    W32_TRACE("SHBrowseForFolderA", static_cast<const void*>(result), bi ? bi->lpszTitle : nullptr, bi ? bi->ulFlags : 0u,
              result ? TraceValue(IdListPath(result).c_str()) : TraceValue(nullptr));
    return result;
}
