// The accessible objects of the window manager's windows (see accessible_model.h).
#include "accessible_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "comctl32/progress.h"
#include "frontend/font.h"
#include "frontend/render_tree.h"
#include "host/codepage.h"
#include "shell32/browse_tree.h"
#include "user32/dialog_state.h"
#include "user32/edit_control.h"

namespace w32::a11y {
namespace {

// Presents windows and folder-tree items as accessible objects, worked out from the window
// manager's present state at each question. A Node names an object by kind, window handle and item
// number; PathOf writes it as an object path and Resolve reads one back. Queries look the window
// or item up again through WindowOf and ItemOf, so a node that outlived its window gets an empty
// or defunct answer. The methods share the screen mapping and trees_, which keeps the item numbers
// of each tree window. Offsets and texts are ANSI bytes inside, characters and UTF-8 outside.
constexpr const char* kPathPrefix = "/org/a11y/atspi/accessible/";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";

// The masked type is compared whole, because SS_ICON shares its bits with centred and
// right-aligned text.
bool IsIcon(const Window* w) { return w->Kind() == ControlKind::Static && (w->style & SS_TYPEMASK) == SS_ICON; }

Window* TopOf(Window* w) {
    while (w && w->parent) w = w->parent;
    return w;
}

// Counts the folders above the item, so a top item has depth 0.
int Depth(const FolderItem* item) {
    int d = 0;
    for (const FolderItem* p = item->parent; p; p = p->parent) ++d;
    return d;
}

// A folder not yet listed counts as having children, so a reader can offer to open it. Once
// listed, it counts only if something was found.
bool MayHaveChildren(const FolderItem* item) { return !item->listed || !item->children.empty(); }

// Whether the tree lists an item now: every branch above it is open (found without a search of
// the tree's lines, which may number thousands).
bool Listed(const FolderItem* item) {
    // The walk starts at the parent, because the item's own flag decides only about what lies
    // below it: a closed folder is still a line of the tree.
    for (const FolderItem* p = item->parent; p; p = p->parent)
        if (!p->expanded) return false;
    return true;
}

// A control's text as shown: mnemonic marks taken out unless the control shows them as they are.
std::string ShownText(const Window* w) {
    if (w->Kind() == ControlKind::Static && (w->style & SS_NOPREFIX)) return w->text;
    if (w->Kind() == ControlKind::Static || w->Kind() == ControlKind::Button) return WithoutMnemonicMarks(w->text);
    return w->text;
}

std::string KeyBindingFor(const std::string& text) {
    char m = MnemonicOf(text);
    return m ? std::string("<Alt>") + m : std::string();
}

}  // namespace

// A double-byte character counts once, so five bytes made of one single and two pairs give 3.
int CharCount(const std::string& ansi) { return ByteToChar(ansi, int(ansi.size())); }

// Walks from the start of the text, since a byte in the middle cannot be told to be a lead or a
// trail byte on its own. A count past the end gives the text's size, and a negative one gives 0.
int CharToByte(const std::string& ansi, int chars) {
    unsigned cp = AnsiCodePage();
    size_t i = 0;
    // A lead byte at the very end has no partner and is stepped over as one byte, which keeps the
    // index within the text.
    for (int n = 0; n < chars && i < ansi.size(); ++n)
        i += IsLeadByte(cp, (unsigned char)ansi[i]) && i + 1 < ansi.size() ? 2 : 1;
    return int(std::min(i, ansi.size()));
}

// The way back from CharToByte. An offset inside a pair counts the whole pair: with a double-byte
// character first, offsets 1 and 2 both give 1, and offset 3 gives 2.
int ByteToChar(const std::string& ansi, int bytes) {
    unsigned cp = AnsiCodePage();
    int n = 0;
    size_t end = size_t(std::clamp(bytes, 0, int(ansi.size())));
    for (size_t i = 0; i < end; ++n) i += IsLeadByte(cp, (unsigned char)ansi[i]) && i + 1 < ansi.size() ? 2 : 1;
    return n;
}

void Model::SetScreenMapping(int scale, int originX, int originY) {
    // A scale of 0 would shrink all extents to nothing and a negative one would turn them inside
    // out, so 1 is the floor.
    scale_ = std::max(1, scale);
    originX_ = originX;
    originY_ = originY;
}

// ---- identity ----

std::string Model::PathOf(const Node& n) {
    // The longest path is 27 characters of prefix, the w, 16 hex digits, an underscore, an int of
    // up to 11 characters and the terminator: 57 in all.
    char buf[96];
    switch (n.kind) {
        case Node::Root: return kRootPath;
        case Node::Win:
            // The handle in hexadecimal is the window's identity. A handle of 0x1f40 ends the path
            // with w1f40, and item 3 of that window with w1f40_3.
            std::snprintf(buf, sizeof buf, "%sw%llx", kPathPrefix, (unsigned long long)(uintptr_t)n.window);
            return buf;
        case Node::Item:
            std::snprintf(buf, sizeof buf, "%sw%llx_%d", kPathPrefix, (unsigned long long)(uintptr_t)n.window, n.item);
            return buf;
        default: return "/org/a11y/atspi/null";
    }
}

// Checks the path against the windows as they are now, since a reader may keep one long after its
// window closed. A path that fails a check gives the default node.
Node Model::Resolve(const std::string& path) {
    Node n;
    if (path == kRootPath) {
        n.kind = Node::Root;
        return n;
    }
    std::string prefix = std::string(kPathPrefix) + "w";
    if (path.compare(0, prefix.size(), prefix) != 0) return n;
    const char* p = path.c_str() + prefix.size();
    char* end = nullptr;
    unsigned long long h = std::strtoull(p, &end, 16);
    // strtoull leaves end at the start when it found no digit, so this is a prefix with no handle
    // behind it.
    if (end == p) return n;
    Window* w = GetWindow(reinterpret_cast<HWND>(uintptr_t(h)));
    if (!w || !Exposed(w)) return n;
    if (*end == '\0') return NodeOf(w);
    if (*end != '_') return n;
    int number = std::atoi(end + 1);
    // Looked up without creating an entry: an item that was never numbered cannot have been given
    // out as a path.
    auto it = trees_.find(w->handle);
    // The numbers count only for the tree they were given for. If the window has another tree by
    // now, the stored item pointers do not belong to it.
    const FolderTree* tree = TreeOf(w);
    if (!tree || it == trees_.end() || it->second.tree != tree || number < 0 || number >= int(it->second.byNumber.size()))
        return n;
    // Only the items the tree lists now are objects; those under a closed branch come back when it opens.
    const FolderItem* item = it->second.byNumber[size_t(number)];
    if (!Listed(item)) return n;
    n.kind = Node::Item;
    n.window = w->handle;
    n.item = number;
    return n;
}

// The top-level window must be both visible and painted, and that is enough for the window itself.
// A control must also be showing and not be an icon.
bool Model::Exposed(const Window* w) const {
    if (!w) return false;
    const Window* top = w;
    while (top->parent) top = top->parent;
    if (!top->visible || !top->painted) return false;
    return w == top || (IsShowing(w) && !IsIcon(w));
}

// A window that is not exposed, or null, gives the default node, so callers need no check of their
// own.
Node Model::NodeOf(Window* w) {
    Node n;
    if (!Exposed(w)) return n;
    n.kind = Node::Win;
    n.window = w->handle;
    return n;
}

// An item node answers with the window of its tree, so callers that mean the window alone also
// check the kind.
Window* Model::WindowOf(const Node& n) const {
    return n.kind == Node::Win || n.kind == Node::Item ? GetWindow(n.window) : nullptr;
}

// Gives null for a node that is no item, so other methods use it to tell the two apart. It does
// not ask whether the item is listed, as Resolve does.
const FolderItem* Model::ItemOf(const Node& n) const {
    if (n.kind != Node::Item) return nullptr;
    auto it = trees_.find(n.window);
    if (it == trees_.end() || n.item < 0 || n.item >= int(it->second.byNumber.size())) return nullptr;
    if (it->second.tree != TreeOf(GetWindow(n.window))) return nullptr;
    return it->second.byNumber[size_t(n.item)];
}

// After this the window's next item is numbered from 0 again.
void Model::Forget(HWND window) { trees_.erase(window); }

// Numbers follow the order of first request and then stay, so a path survives branches opening and
// closing. If three lines have 0, 1 and 2 and a branch opens under the first, its new child gets 3
// although it is the second line.
int Model::NumberOf(Window* treeWindow, const FolderItem* item) {
    TreeItems& t = trees_[treeWindow->handle];
    const FolderTree* tree = TreeOf(treeWindow);
    // A new tree starts with empty lists, so no number can lead to an item of the tree before it.
    if (t.tree != tree) t = TreeItems{tree, {}, {}};
    auto it = t.numbers.find(item);
    if (it != t.numbers.end()) return it->second;
    int number = int(t.byNumber.size());
    t.byNumber.push_back(item);
    t.numbers[item] = number;
    return number;
}

Node Model::ItemNode(Window* treeWindow, const FolderItem* item) {
    Node n;
    n.kind = Node::Item;
    n.window = treeWindow->handle;
    n.item = NumberOf(treeWindow, item);
    return n;
}

// ---- the tree of objects ----

std::vector<Window*> Model::ShownTopLevels() const {
    std::vector<Window*> out;
    for (Window* w : TopLevelWindows())
        if (w->visible && w->painted) out.push_back(w);
    return out;
}

// The active window is taken to be the last one shown in the order of TopLevelWindows; null when
// none is shown.
Window* Model::ActiveWindow() const {
    std::vector<Window*> shown = ShownTopLevels();
    return shown.empty() ? nullptr : shown.back();
}

// Tests only each child's own flag. Children then passes them through NodeOf, which looks at the
// windows above as well.
std::vector<Window*> Model::ExposedChildren(Window* w) const {
    std::vector<Window*> out;
    for (Window* c : w->children)
        if (c->visible && !IsIcon(c)) out.push_back(c);
    return out;
}

Node Model::Parent(const Node& n) {
    Node p;
    // The parent of an item is the tree window even for a nested folder: items are exposed as one
    // flat list, and Relations tells which folder holds which.
    if (n.kind == Node::Item) {
        p.kind = Node::Win;
        p.window = n.window;
    } else if (n.kind == Node::Win) {
        Window* w = GetWindow(n.window);
        if (w && w->parent) p = NodeOf(w->parent);
        else if (w) p.kind = Node::Root;
    }
    return p;
}

std::vector<Node> Model::Children(const Node& n) {
    std::vector<Node> out;
    if (n.kind == Node::Root) {
        for (Window* w : ShownTopLevels()) out.push_back(NodeOf(w));
    } else if (n.kind == Node::Win) {
        Window* w = GetWindow(n.window);
        if (!w) return out;
        if (FolderTree* tree = TreeOf(w)) {
            // The tree's children are its lines at all depths, from top to bottom. Asking for them
            // gives a number to each line that had none.
            for (const FolderItem* item : tree->visible) out.push_back(ItemNode(w, item));
        } else {
            for (Window* c : ExposedChildren(w)) out.push_back(NodeOf(c));
        }
    }
    return out;
}

Node Model::ChildAt(const Node& n, int index) {
    Window* w = n.kind == Node::Win ? GetWindow(n.window) : nullptr;
    // A tree answers from its lines directly, so only the item asked for gets a node; Children
    // would build one for every line.
    if (FolderTree* tree = TreeOf(w)) {
        if (index < 0 || index >= int(tree->visible.size())) return Node{};
        return ItemNode(w, tree->visible[size_t(index)]);
    }
    std::vector<Node> kids = Children(n);
    return index >= 0 && index < int(kids.size()) ? kids[size_t(index)] : Node{};
}

int Model::ChildCount(const Node& n) {
    Window* w = n.kind == Node::Win ? GetWindow(n.window) : nullptr;
    // Counts the lines without making nodes, for the same reason as in ChildAt.
    if (FolderTree* tree = TreeOf(w)) return int(tree->visible.size());
    return int(Children(n).size());
}

int Model::IndexInParent(const Node& n) {
    // The index is the item's present line, which moves as branches open, unlike its number. An
    // item under a closed branch gives -1.
    if (const FolderItem* item = ItemOf(n)) {
        const FolderTree* tree = TreeOf(GetWindow(n.window));
        auto it = std::find(tree->visible.begin(), tree->visible.end(), item);
        return it == tree->visible.end() ? -1 : int(it - tree->visible.begin());
    }
    if (n.kind == Node::Root) return -1;
    std::vector<Node> siblings = Children(Parent(n));
    auto it = std::find(siblings.begin(), siblings.end(), n);
    return it == siblings.end() ? -1 : int(it - siblings.begin());
}

// ---- properties ----

uint32_t Model::RoleOf(const Node& n) {
    if (n.kind == Node::Root) return kRoleApplication;
    if (n.kind == Node::Item) return kRoleTreeItem;
    Window* w = WindowOf(n);
    if (!w) return kRoleUnknown;
    // A message box is an alert, which readers announce on their own, while other top-level
    // windows are dialogs.
    if (!w->parent) return FrontKindOf(w) == "message" ? kRoleAlert : kRoleDialog;
    switch (w->Kind()) {
        case ControlKind::Static: return IsIcon(w) ? kRoleImage : kRoleLabel;
        case ControlKind::Edit: return kRoleText;
        case ControlKind::Button: return kRolePushButton;
        case ControlKind::Progress: return kRoleProgressBar;
        case ControlKind::Tree: return kRoleTree;
        default: return kRoleUnknown;
    }
}

const char* Model::RoleName(uint32_t role) {
    switch (role) {
        case kRoleAlert: return "alert";
        case kRoleDialog: return "dialog";
        case kRoleImage: return "image";
        case kRoleLabel: return "label";
        case kRoleProgressBar: return "progress bar";
        case kRolePushButton: return "push button";
        case kRoleText: return "text";
        case kRoleTree: return "tree";
        case kRoleApplication: return "application";
        case kRoleTreeItem: return "tree item";
        default: return "unknown";
    }
}

// Only fields, trees and progress bars take their name from a neighbour; buttons and texts name
// themselves. The label is the sibling directly before the control, so the order of the dialog's
// items matters.
Window* Model::LabelOf(Window* control) {
    if (!control || !control->parent) return nullptr;
    if (control->Kind() != ControlKind::Edit && control->Kind() != ControlKind::Tree &&
        control->Kind() != ControlKind::Progress)
        return nullptr;
    auto& kids = control->parent->children;
    auto it = std::find(kids.begin(), kids.end(), control);
    // The first child has no sibling before it, and stepping back from it would leave the list.
    if (it == kids.begin() || it == kids.end()) return nullptr;
    Window* prev = *(it - 1);
    // As the dialog manager pairs them for Alt+letter: a text with a mnemonic names what follows it.
    if (prev->Kind() == ControlKind::Static && !IsIcon(prev) && !(prev->style & SS_NOPREFIX) && MnemonicOf(prev->text))
        return prev;
    return nullptr;
}

// Finds the control after the text and then asks LabelOf about it, so the two directions of the
// relation agree.
Window* Model::LabelledBy(Window* label) {
    if (!label || !label->parent || label->Kind() != ControlKind::Static) return nullptr;
    auto& kids = label->parent->children;
    auto it = std::find(kids.begin(), kids.end(), label);
    if (it == kids.end() || it + 1 == kids.end()) return nullptr;
    return LabelOf(*(it + 1)) == label ? *(it + 1) : nullptr;
}

std::string Model::Name(const Node& n) {
    if (n.kind == Node::Root) return "setup";
    // Items are asked first, because WindowOf would answer for them with the tree window and give
    // them all its name.
    if (const FolderItem* item = ItemOf(n)) return AnsiToUtf8(item->name);
    Window* w = WindowOf(n);
    if (!w) return "";
    if (!w->parent) return AnsiToUtf8(w->text);
    // The field's own text is not used as its name. Without a label the name stays empty, and the
    // contents are left to Text.
    if (Window* label = LabelOf(w)) return AnsiToUtf8(ShownText(label));
    if (w->Kind() == ControlKind::Static || w->Kind() == ControlKind::Button) return AnsiToUtf8(ShownText(w));
    return "";
}

std::string Model::Description(const Node& n) {
    // A message box is described by its text, as a reader announces an alert.
    Window* w = WindowOf(n);
    if (n.kind != Node::Win || !w || w->parent || FrontKindOf(w) != "message") return "";
    // The texts are joined with a space in the order of the children, so "Disk full." and "Try
    // again?" become "Disk full. Try again?". The icon is already gone from ExposedChildren.
    std::string text;
    for (Window* c : ExposedChildren(w))
        if (c->Kind() == ControlKind::Static) text += (text.empty() ? "" : " ") + ShownText(c);
    return AnsiToUtf8(text);
}

States Model::StatesOf(const Node& n) {
    States s = 0;
    // The one is widened to States before the shift, as shifting a plain int would fail for high
    // bit numbers.
    auto set = [&](int bit) { s |= States(1) << bit; };
    if (n.kind == Node::Root) return s;
    Window* w = WindowOf(n);
    // An object that is gone reports this one state and nothing else.
    if (!w || !Exposed(w)) {
        set(kDefunct);
        return s;
    }
    Window* top = TopOf(w);
    bool active = top == ActiveWindow();
    bool showing = IsShowing(w) && top->painted;
    // Has to come before the window's own states, since for an item w is the tree around it.
    if (const FolderItem* item = ItemOf(n)) {
        const FolderTree* tree = TreeOf(w);
        int line = int(std::find(tree->visible.begin(), tree->visible.end(), item) - tree->visible.begin());
        return ItemStates(w, item, line);
    }
    if (w->visible) set(kVisible);
    if (showing) set(kShowing);
    if (w->enabled) {
        set(kEnabled);
        set(kSensitive);
    }
    // Top-level windows end here, because focus and the states that depend on the kind belong to
    // controls.
    if (!w->parent) {
        if (active) set(kActive);
        if (const DialogState* d = DialogOf(w); d && d->modal) set(kModal);
        return s;
    }
    bool focusable = (w->style & WS_TABSTOP) && (w->Kind() == ControlKind::Edit || w->Kind() == ControlKind::Button ||
                                                 w->Kind() == ControlKind::Tree);
    if (focusable) set(kFocusable);
    // FocusIn is asked about this control's own top-level window. Without the test for the active
    // one, two open dialogs could both report a focused control.
    if (focusable && active && FocusIn(top) == w) set(kFocused);
    switch (w->Kind()) {
        case ControlKind::Edit:
            set(kEditable);
            set(kSingleLine);
            set(kSelectableText);
            break;
        case ControlKind::Button:
            if (w->id == DefaultIdOf(w->parent)) set(kIsDefault);
            break;
        case ControlKind::Progress: set(kHorizontal); break;
        case ControlKind::Static:
            set(w->text.find('\n') != std::string::npos ? kMultiLine : kSingleLine);
            set(kReadOnly);
            break;
        default: break;
    }
    return s;
}

States Model::ItemStates(Window* w, const FolderItem* item, int line) {
    States s = 0;
    auto set = [&](int bit) { s |= States(1) << bit; };
    Window* top = TopOf(w);
    const FolderTree* tree = TreeOf(w);
    set(kVisible);
    set(kSelectable);
    set(kFocusable);
    if (w->enabled) {
        set(kEnabled);
        set(kSensitive);
    }
    TreeLayout l = LayOutTree(w);
    if (IsShowing(w) && top->painted && line >= l.top && line < l.top + l.rows) set(kShowing);
    if (tree->Selected() == item) {
        set(kSelected);
        // The keyboard focus is on the tree, and the selected item reports it too, so that a
        // reader can follow the selection.
        if (top == ActiveWindow() && FocusIn(top) == w) set(kFocused);
    }
    // An expandable item is either expanded or collapsed; one without children has none of the
    // three states.
    if (MayHaveChildren(item)) {
        set(kExpandable);
        set(item->expanded ? kExpanded : kCollapsed);
    }
    return s;
}

std::vector<RelationInfo> Model::Relations(const Node& n) {
    std::vector<RelationInfo> out;
    if (const FolderItem* item = ItemOf(n)) {
        Window* w = WindowOf(n);
        // A top item hangs from the tree itself. This relation is how a reader rebuilds the
        // nesting that the flat list of children leaves out.
        Node parent = item->parent ? ItemNode(w, item->parent) : NodeOf(w);
        out.push_back({kNodeChildOf, {parent}});
        return out;
    }
    Window* w = WindowOf(n);
    if (n.kind != Node::Win || !w) return out;
    if (Window* label = LabelOf(w)) out.push_back({kLabelledBy, {NodeOf(label)}});
    if (Window* target = LabelledBy(w)) out.push_back({kLabelFor, {NodeOf(target)}});
    return out;
}

std::vector<std::pair<std::string, std::string>> Model::Attributes(const Node& n) {
    std::vector<std::pair<std::string, std::string>> out;
    if (n.kind == Node::Root) out.push_back({"toolkit", "w32"});
    // Levels start at 1, so a top item with depth 0 is at level 1.
    if (const FolderItem* item = ItemOf(n)) out.push_back({"level", std::to_string(Depth(item) + 1)});
    // The shortcut letter stands in the label and not in the field, so it is read from there: a
    // label marked at n gives Alt+N.
    if (Window* w = WindowOf(n); w && n.kind == Node::Win && w->Kind() == ControlKind::Edit)
        if (Window* label = LabelOf(w); label && MnemonicOf(label->text))
            out.push_back({"keyshortcuts", std::string("Alt+") + char(std::toupper((unsigned char)MnemonicOf(label->text)))});
    return out;
}

std::vector<const char*> Model::Interfaces(const Node& n) {
    std::vector<const char*> out{"org.a11y.atspi.Accessible"};
    if (n.kind == Node::Root) {
        out.push_back("org.a11y.atspi.Application");
        return out;
    }
    out.push_back("org.a11y.atspi.Component");
    // Action and Text are named only when Actions and HasText find something to answer with, so
    // changes there show up in this list as well.
    if (!Actions(n).empty()) out.push_back("org.a11y.atspi.Action");
    if (HasText(n)) out.push_back("org.a11y.atspi.Text");
    Window* w = WindowOf(n);
    if (n.kind == Node::Win && w) {
        if (w->Kind() == ControlKind::Edit) out.push_back("org.a11y.atspi.EditableText");
        if (w->Kind() == ControlKind::Progress) out.push_back("org.a11y.atspi.Value");
        if (w->Kind() == ControlKind::Tree) out.push_back("org.a11y.atspi.Selection");
    }
    return out;
}

RECT Model::ScreenRect(const Window* w) const {
    // Without a parent the rectangle is already in screen coordinates, while a control's has to be
    // converted.
    if (!w->parent) return w->rect;
    return ClientRectOnScreen(w);
}

void Model::Extents(const Node& n, int out[4]) {
    // Cleared first, so that a node whose window is gone gets an empty rectangle.
    out[0] = out[1] = out[2] = out[3] = 0;
    Window* w = WindowOf(n);
    if (!w) return;
    RECT r = ScreenRect(w);
    if (const FolderItem* item = ItemOf(n)) {
        const FolderTree* tree = TreeOf(w);
        TreeLayout l = LayOutTree(w);
        int line = int(std::find(tree->visible.begin(), tree->visible.end(), item) - tree->visible.begin());
        int x = int(r.left) + l.list.left + TreeItemX(Depth(item));
        int y = int(r.top) + l.list.top + (line - l.top) * kTreeItemHeight;
        int width = 20 + DialogTextWidth(item->name);
        r = RECT{x, y, x + width, y + kTreeItemHeight};
    }
    // The result is x, y, width and height. The origin is already in display pixels, so it is
    // added after scaling: left 30 at scale 2 with origin 100 gives 160.
    out[0] = originX_ + int(r.left) * scale_;
    out[1] = originY_ + int(r.top) * scale_;
    out[2] = int(r.right - r.left) * scale_;
    out[3] = int(r.bottom - r.top) * scale_;
}

// An object has one action at most, so an index other than 0 has nothing behind it.
std::vector<ActionInfo> Model::Actions(const Node& n) {
    std::vector<ActionInfo> out;
    if (const FolderItem* item = ItemOf(n)) {
        if (MayHaveChildren(item)) out.push_back({"expand or collapse", "Opens or closes the folder's branch", ""});
        return out;
    }
    Window* w = WindowOf(n);
    if (n.kind != Node::Win || !w || !w->parent) return out;
    if (w->Kind() == ControlKind::Button) out.push_back({"click", "Clicks the button", KeyBindingFor(w->text)});
    if (w->Kind() == ControlKind::Edit) {
        Window* label = LabelOf(w);
        out.push_back({"activate", "Moves the keyboard focus to the field", label ? KeyBindingFor(label->text) : ""});
    }
    return out;
}

// ---- text ----

bool Model::HasText(const Node& n) {
    Window* w = WindowOf(n);
    return n.kind == Node::Win && w && w->parent &&
           ((w->Kind() == ControlKind::Static && !IsIcon(w)) || w->Kind() == ControlKind::Edit);
}

std::string Model::Text(const Node& n) {
    Window* w = WindowOf(n);
    if (!HasText(n)) return "";
    return AnsiToUtf8(ShownText(w));
}

// The field keeps its caret in bytes and readers count characters. A text without a caret answers
// 0, and an object without text -1.
int Model::CaretOffset(const Node& n) {
    Window* w = WindowOf(n);
    const EditState* e = EditOf(w);
    if (!e) return HasText(n) ? 0 : -1;
    return ByteToChar(w->text, e->caret);
}

bool Model::TextSelection(const Node& n, int* start, int* end) {
    Window* w = WindowOf(n);
    if (!EditOf(w)) return false;
    int from = SelectionStart(w), to = SelectionEnd(w);
    // A bare caret is no selection. The two results are written only when the answer is true.
    if (from == to) return false;
    *start = ByteToChar(w->text, from);
    *end = ByteToChar(w->text, to);
    return true;
}

void Model::CharacterExtents(const Node& n, int offset, int out[4]) {
    int whole[4];
    Extents(n, whole);
    // Starts as a box of no width at the object's left edge, which is what an object without text
    // gets.
    out[0] = whole[0], out[1] = whole[1], out[2] = 0, out[3] = whole[3];
    Window* w = WindowOf(n);
    if (!HasText(n)) return;
    std::string text = ShownText(w);
    int scroll = 0;
    // The field's scroll position is a byte offset, so the width of the text before it tells how
    // far the rest has moved left.
    if (const EditState* e = EditOf(w)) scroll = DialogTextWidth(text.substr(0, size_t(e->scroll)));
    // At the end of the text both offsets are the same, which gives a width of 0 at the place
    // where the caret can stand.
    int at = CharToByte(text, offset), next = CharToByte(text, offset + 1);
    // Text of 40 pixels before the character, 12 of them scrolled away, puts it at 40 - 12 + 3 =
    // 31 in a field, or 62 display pixels at scale 2.
    int x = DialogTextWidth(text.substr(0, size_t(at))) - scroll + (EditOf(w) ? 3 : 0);
    int width = DialogTextWidth(text.substr(size_t(at), size_t(next - at)));
    out[0] = whole[0] + x * scale_;
    out[2] = width * scale_;
}

int Model::OffsetAtPoint(const Node& n, int x, int y) {
    int whole[4];
    Extents(n, whole);
    // The left and top edges belong to the object, the right and bottom ones do not.
    if (!HasText(n) || x < whole[0] || y < whole[1] || x >= whole[0] + whole[2] || y >= whole[1] + whole[3]) return -1;
    std::string text = ShownText(WindowOf(n));
    int count = CharCount(text);
    // Takes the first character whose right edge lies beyond the point. For characters 8 wide
    // starting at 100, the edges are 108, 116 and 124, so x 117 gives 2. A point behind the last
    // one gives the count.
    for (int i = 0; i < count; ++i) {
        int c[4];
        CharacterExtents(n, i, c);
        if (x < c[0] + c[2]) return i;
    }
    return count;
}

// ---- value and selection ----

bool Model::Value(const Node& n, double* min, double* max, double* current) {
    const ProgressState* bar = n.kind == Node::Win ? ProgressOf(WindowOf(n)) : nullptr;
    // The results stay untouched here. Otherwise the maximum is held at the minimum or above: a
    // bar from 10 to 0 reports 10 for both.
    if (!bar) return false;
    *min = bar->lo;
    *max = std::max(bar->lo, bar->hi);
    *current = bar->pos;
    return true;
}

// The index counts lines, as ChildAt does, so it can be passed on there. A selected item that is
// not listed gives -1, the same as no selection.
int Model::SelectedChild(const Node& treeNode) {
    Window* w = treeNode.kind == Node::Win ? WindowOf(treeNode) : nullptr;
    const FolderTree* tree = TreeOf(w);
    if (!tree || !tree->Selected()) return -1;
    auto it = std::find(tree->visible.begin(), tree->visible.end(), tree->Selected());
    return it == tree->visible.end() ? -1 : int(it - tree->visible.begin());
}

}  // namespace w32::a11y
