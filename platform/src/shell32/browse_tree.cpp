// The folder tree of the browser and its control: items listed with FindFirstFileA when a branch
// is first opened, folders sorted by name without regard to case, Up/Down/Home/End/PgUp/PgDn to
// move, Right to open (or step into) a branch, Left to close it (or step out), '+' and '-' (the
// keypad's too) to open and close it, '*' to open everything below it, a typed letter to go to the
// next folder whose name starts with it, Backspace to the parent, a click to select, a
// double-click on a name to open or close its branch. A branch shows '+' only where the folder has
// subfolders (looked at once, when it is first shown).
#include "browse_tree.h"

#include <algorithm>
#include <cctype>

#include "browse.h"
#include "frontend/frontend.h"
#include "host/codepage.h"
#include "host/machine.h"
#include "w32/winbase.h"

namespace w32 {
namespace {

std::string Lower(std::string s) {
    for (auto& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

std::string Join(const std::string& base, const std::string& name) {
    size_t last = LastCharOffset(base);
    if (last != std::string::npos && base[last] == '\\') return base + name;
    return base + "\\" + name;
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    unsigned cp = AnsiCodePage();
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsLeadByte(cp, (unsigned char)path[i]) && i + 1 < path.size()) {
            cur.push_back(path[i]);
            cur.push_back(path[++i]);
        } else if (path[i] == '\\' || path[i] == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(path[i]);
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

}  // namespace

FolderTree::FolderTree() {
    root_.name = "Desktop";
    root_.kind = ShellItemKind::Desktop;
    root_.listed = true;
    auto computer = std::make_unique<FolderItem>();
    computer->name = "My Computer";
    computer->kind = ShellItemKind::MyComputer;
    computer->parent = &root_;
    computer->listed = true;
    for (const Drive& d : Machine::Get().Drives()) {
        auto drive = std::make_unique<FolderItem>();
        drive->name = std::string("Local Disk (") + d.letter + ":)";
        drive->path = std::string(1, d.letter) + ":\\";
        drive->parent = computer.get();
        computer->children.push_back(std::move(drive));
    }
    root_.children.push_back(std::move(computer));
    root_.expanded = true;
    root_.children[0]->expanded = true;
    selected_ = &root_;
    Rebuild();
}

void FolderTree::List(FolderItem* item) {
    if (item->listed) return;
    item->listed = true;
    if (item->path.empty()) return;
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(Join(item->path, "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && n != "." && n != "..") names.push_back(n);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    for (auto& n : names) {
        auto child = std::make_unique<FolderItem>();
        child->name = n;
        child->path = Join(item->path, n);
        child->parent = item;
        item->children.push_back(std::move(child));
    }
}

// Whether a folder that has not been listed yet has a subfolder: its listing is read only as far
// as the first one.
static bool HasSubfolders(FolderItem* item) {
    if (item->listed) return !item->children.empty();
    if (item->path.empty()) return true;
    if (item->hasSubfolders < 0) {
        item->hasSubfolders = 0;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA(Join(item->path, "*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string n = fd.cFileName;
                if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && n != "." && n != "..") item->hasSubfolders = 1;
            } while (item->hasSubfolders == 0 && FindNextFileA(h, &fd));
            FindClose(h);
        }
    }
    return item->hasSubfolders == 1;
}

void FolderTree::Expand(FolderItem* item) {
    List(item);
    item->expanded = true;
    Rebuild();
}

void FolderTree::Collapse(FolderItem* item) {
    item->expanded = false;
    // A selection inside the closed branch moves up to it.
    for (FolderItem* p = selected_; p; p = p->parent)
        if (p->parent == item) selected_ = item;
    Rebuild();
}

void FolderTree::ExpandAll(FolderItem* item) {
    // Depth first, with a bound on how much is listed so that a huge tree cannot hang the dialog.
    size_t budget = 20000;
    std::vector<FolderItem*> todo{item};
    while (!todo.empty() && budget > 0) {
        FolderItem* at = todo.back();
        todo.pop_back();
        List(at);
        at->expanded = true;
        budget -= std::min(budget, at->children.size() + 1);
        for (auto it = at->children.rbegin(); it != at->children.rend(); ++it) todo.push_back(it->get());
    }
    // Items left over by the bound stay closed (they show '+' and open on request).
    for (FolderItem* left : todo) left->expanded = false;
    Rebuild();
}

void FolderTree::Select(FolderItem* item) {
    for (FolderItem* p = item->parent; p; p = p->parent) {
        List(p);
        p->expanded = true;
    }
    selected_ = item;
    Rebuild();
}

void FolderTree::Rebuild() {
    lines.clear();
    visible.clear();
    selected = -1;
    struct Walk {
        FolderTree* t;
        void operator()(FolderItem* item, int depth) {
            std::string marker = !HasSubfolders(item) ? " " : item->expanded ? "-" : "+";
            if (item == t->selected_) t->selected = int(t->lines.size());
            t->lines.push_back(std::string(size_t(depth * 2), ' ') + marker + " " + item->name);
            t->visible.push_back(item);
            if (item->expanded)
                for (auto& c : item->children) (*this)(c.get(), depth + 1);
        }
    } walk{this};
    walk(&root_, 0);
}

FolderItem* FolderTree::FindPath(const std::string& path) {
    std::vector<std::string> parts = SplitPath(path);
    if (parts.empty() || parts[0].size() != 2 || parts[0][1] != ':') return nullptr;
    FolderItem* computer = root_.children[0].get();
    FolderItem* at = nullptr;
    for (auto& d : computer->children)
        if (std::toupper((unsigned char)d->path[0]) == std::toupper((unsigned char)parts[0][0])) at = d.get();
    for (size_t i = 1; at && i < parts.size(); ++i) {
        List(at);
        FolderItem* next = nullptr;
        for (auto& c : at->children)
            if (Lower(c->name) == Lower(parts[i])) next = c.get();
        at = next;
    }
    return at;
}

FolderItem* FolderTree::FindName(const std::string& name) {
    std::string want = Lower(name);
    FolderItem* found = nullptr;
    struct Walk {
        const std::string& want;
        FolderItem*& found;
        void operator()(FolderItem* item) {
            if (found) return;
            std::string path = Lower(item->path);
            if (Lower(item->name) == want || (!path.empty() && (path == want || (path.substr(0, 2) == want && path.size() == 3))))
                found = item;
            for (auto& c : item->children) (*this)(c.get());
        }
    } walk{want, found};
    walk(&root_);
    return found;
}

FolderTree* TreeOf(Window* control) { return StateOf<FolderTree>(control); }

namespace {

// The first line shown within the lines there are, and as near to where it was as the selection
// allows; the page as the front end shows the control.
void ScrollToSelection(Window* w, FolderTree* t) {
    int rows = std::max(1, ListLinesOnScreen(w));
    t->page = rows;
    int top = t->top;
    if (t->selected >= 0) {
        if (t->selected < top) top = t->selected;
        if (t->selected >= top + rows) top = t->selected - rows + 1;
    }
    t->top = std::clamp(top, 0, std::max(0, int(t->lines.size()) - rows));
}

// The tree changed: its selection scrolls into view and the screen shows it.
void Changed(Window* w, FolderTree* t) {
    ScrollToSelection(w, t);
    WindowChanged(w);
}

void SelectAndTell(Window* w, FolderTree* t, FolderItem* item) {
    if (!item) return;
    bool changed = item != t->Selected();
    t->Select(item);
    Changed(w, t);
    if (changed) NotifyParent(w, kTreeSelectionChanged);
}

// The first letter of an item's name for the type-ahead, as an upper-case byte.
int Initial(const FolderItem* item) { return item->name.empty() ? 0 : std::toupper((unsigned char)item->name[0]); }

void Open(Window* w, FolderTree* t, FolderItem* item, bool all) {
    if (all) t->ExpandAll(item);
    else t->Expand(item);
    Changed(w, t);
}

LRESULT TreeProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    FolderTree* t = TreeOf(w);
    if (!t) return DefaultWindowProc(w, msg, wp, lp);
    int at = t->selected;
    int last = int(t->visible.size()) - 1;
    int page = std::max(1, (t->page > 0 ? t->page : 10) - 1);
    FolderItem* cur = t->Selected();
    switch (msg) {
        case WM_KEYDOWN:
            switch (wp) {
                case VK_UP: if (at > 0) SelectAndTell(w, t, t->visible[size_t(at - 1)]); return 0;
                case VK_DOWN: if (at < last) SelectAndTell(w, t, t->visible[size_t(at + 1)]); return 0;
                case VK_PRIOR: SelectAndTell(w, t, t->visible[size_t(std::max(0, at - page))]); return 0;
                case VK_NEXT: SelectAndTell(w, t, t->visible[size_t(std::clamp(at + page, 0, last))]); return 0;
                case VK_HOME: SelectAndTell(w, t, t->visible.front()); return 0;
                case VK_END: SelectAndTell(w, t, t->visible.back()); return 0;
                case VK_ADD: if (!cur->expanded) Open(w, t, cur, false); return 0;
                case VK_MULTIPLY: Open(w, t, cur, true); return 0;
                case VK_SUBTRACT:
                    if (cur->expanded) {
                        t->Collapse(cur);
                        Changed(w, t);
                    }
                    return 0;
                case VK_RIGHT:
                    if (!cur->expanded) {
                        t->Expand(cur);
                        Changed(w, t);
                    } else if (!cur->children.empty()) {
                        SelectAndTell(w, t, cur->children.front().get());
                    }
                    return 0;
                case VK_LEFT:
                    if (cur->expanded && !cur->children.empty()) {
                        t->Collapse(cur);
                        Changed(w, t);
                    } else if (cur->parent) {
                        SelectAndTell(w, t, cur->parent);
                    }
                    return 0;
                default: return 0;
            }
        case WM_CHAR: {
            unsigned char c = (unsigned char)wp;
            if (c == '+') return TreeProc(w, WM_KEYDOWN, VK_ADD, 0);
            if (c == '-') return TreeProc(w, WM_KEYDOWN, VK_SUBTRACT, 0);
            if (c == '*') return TreeProc(w, WM_KEYDOWN, VK_MULTIPLY, 0);
            if (c == VK_BACK) {
                // To the folder above, as the shell's trees go.
                if (cur && cur->parent) SelectAndTell(w, t, cur->parent);
                return 0;
            }
            if (c <= 0x20 || c == 0x7F || last < 0) return 0;
            // The next line after the selection whose name starts with the letter, round to the top.
            int want = std::toupper(c);
            for (int step = 1; step <= last + 1; ++step) {
                FolderItem* item = t->visible[size_t((std::max(at, 0) + step) % (last + 1))];
                if (Initial(item) == want) {
                    SelectAndTell(w, t, item);
                    return 0;
                }
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            int line = t->top + int(HIWORD(lp));
            if (line < 0 || line > last) return 0;
            FolderItem* item = t->visible[size_t(line)];
            // A click on the +/- marker opens or closes the branch; elsewhere it selects.
            int markerCol = 1 + int(t->lines[size_t(line)].find_first_not_of(' '));
            if (int(LOWORD(lp)) == markerCol) {
                if (item->expanded) t->Collapse(item);
                else t->Expand(item);
                Changed(w, t);
                return 0;
            }
            SelectAndTell(w, t, item);
            return 0;
        }
        case WM_LBUTTONDBLCLK: {
            // A double-click opens a closed branch and closes an open one; on the +/- marker it is
            // the second of two clicks there.
            int line = t->top + int(HIWORD(lp));
            if (line < 0 || line > last) return 0;
            FolderItem* item = t->visible[size_t(line)];
            int markerCol = 1 + int(t->lines[size_t(line)].find_first_not_of(' '));
            if (int(LOWORD(lp)) == markerCol) return TreeProc(w, WM_LBUTTONDOWN, wp, lp);
            SelectAndTell(w, t, item);
            if (!GetWindow(w->handle) || TreeOf(w) != t) return 0;
            if (item->expanded) t->Collapse(item);
            else t->Expand(item);
            Changed(w, t);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // Three lines a notch, within the lines there are; the selection stays where it is,
            // even out of view.
            int notches = short(HIWORD(wp)) / WHEEL_DELTA;
            t->page = std::max(1, ListLinesOnScreen(w));
            int top = std::clamp(t->top - 3 * notches, 0, std::max(0, int(t->lines.size()) - t->page));
            if (top != t->top) {
                t->top = top;
                WindowChanged(w);
            }
            return 0;
        }
        case kBrowserSelectPath:
            if (FolderItem* item = t->FindPath(reinterpret_cast<const char*>(lp))) {
                SelectAndTell(w, t, item);
                return TRUE;
            }
            t->Rebuild();
            Changed(w, t);
            return FALSE;
        case kBrowserSelectItem:
            if (FolderItem* item = t->FindName(reinterpret_cast<const char*>(lp))) {
                SelectAndTell(w, t, item);
                return TRUE;
            }
            return FALSE;
        case WM_SIZE:
            ScrollToSelection(w, t);
            return 0;
        default:
            return DefaultWindowProc(w, msg, wp, lp);
    }
}

struct Register {
    Register() { RegisterWindowClass("SysTreeView32", ControlKind::Tree, TreeProc); }
} g_register;

}  // namespace

void AttachFolderTree(Window* control) {
    control->state = std::make_unique<FolderTree>();
    KeepSelectionInView(control);
}

void KeepSelectionInView(Window* control) {
    if (FolderTree* t = TreeOf(control)) ScrollToSelection(control, t);
}

}  // namespace w32
