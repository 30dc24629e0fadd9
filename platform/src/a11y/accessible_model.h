// What assistive technology sees of the window manager's windows: the application, each shown
// top-level window (a dialog, or an alert for a message box), its controls in template order (the
// reading and tab order) and the folder tree's items, with their roles, names, states, relations,
// actions, text and value as AT-SPI defines them. It only reads the window manager's state; the
// bridge (atspi_bridge.cpp) turns it into D-Bus answers and events.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "user32/window.h"

namespace w32 {

struct FolderItem;
class FolderTree;

namespace a11y {

// AT-SPI's role numbers, state bits and relation types that we use.
enum Role : uint32_t {
    kRoleAlert = 2, kRoleDialog = 16, kRoleImage = 27, kRoleLabel = 29, kRoleProgressBar = 42, kRolePushButton = 43,
    kRoleText = 61, kRoleTree = 65, kRoleUnknown = 67, kRoleApplication = 75, kRoleTreeItem = 91
};
enum State : int {
    kActive = 1, kCollapsed = 5, kDefunct = 6, kEditable = 7, kEnabled = 8, kExpandable = 9, kExpanded = 10,
    kFocusable = 11, kFocused = 12, kHorizontal = 14, kModal = 16, kMultiLine = 17, kSelectable = 22, kSelected = 23,
    kSensitive = 24, kShowing = 25, kSingleLine = 26, kVisible = 30, kSelectableText = 38, kIsDefault = 39,
    kReadOnly = 43
};
enum Relation : uint32_t { kLabelFor = 1, kLabelledBy = 2, kNodeChildOf = 7 };
using States = uint64_t;
inline bool Has(States s, int bit) { return (s >> bit) & 1; }

// One accessible object: the application, a window (top-level or control), or an item of a tree.
struct Node {
    enum Kind { None, Root, Win, Item } kind = None;
    HWND window = nullptr;
    int item = -1;  // an item's number in its tree
    bool operator==(const Node& o) const { return kind == o.kind && window == o.window && item == o.item; }
    bool operator!=(const Node& o) const { return !(*this == o); }
    explicit operator bool() const { return kind != None; }
};

struct ActionInfo {
    std::string name, description, keyBinding;
};

struct RelationInfo {
    uint32_t type;
    std::vector<Node> targets;
};

class Model {
public:
    // Where the window manager's pixels are on the display: an integer scale and the display's origin.
    void SetScreenMapping(int scale, int originX, int originY);

    // Identity
    std::string PathOf(const Node& n);
    Node Resolve(const std::string& path);  // None for an object that is gone
    Node NodeOf(Window* w);                 // None for a window that is not exposed
    Window* WindowOf(const Node& n) const;  // the window of a window or of an item's tree
    const FolderItem* ItemOf(const Node& n) const;
    void Forget(HWND window);               // a window is going: its items' numbers go with it

    // The tree of objects
    std::vector<Window*> ShownTopLevels() const;  // bottom first
    Window* ActiveWindow() const;                 // the shown top-level window on top
    Node Parent(const Node& n);
    std::vector<Node> Children(const Node& n);
    // One child and the count, without listing every item of a large tree.
    Node ChildAt(const Node& n, int index);
    int ChildCount(const Node& n);
    int IndexInParent(const Node& n);

    // Properties
    uint32_t RoleOf(const Node& n);
    static const char* RoleName(uint32_t role);
    std::string Name(const Node& n);  // UTF-8
    std::string Description(const Node& n);
    States StatesOf(const Node& n);
    // The states of the item on line `line` of a tree (for a whole tree at once, without a search per item).
    States ItemStates(Window* tree, const FolderItem* item, int line);
    std::vector<RelationInfo> Relations(const Node& n);
    std::vector<std::pair<std::string, std::string>> Attributes(const Node& n);
    std::vector<const char*> Interfaces(const Node& n);
    // The object's rectangle on the display (x, y, width, height).
    void Extents(const Node& n, int out[4]);
    std::vector<ActionInfo> Actions(const Node& n);

    // Text of labels and of the field, in characters (offsets count characters, not bytes).
    bool HasText(const Node& n);
    std::string Text(const Node& n);  // UTF-8
    int CaretOffset(const Node& n);   // -1 for text without a caret
    bool TextSelection(const Node& n, int* start, int* end);  // false when nothing is selected
    // Pixel rectangle on the display of the character at `offset` (x, y, width, height).
    void CharacterExtents(const Node& n, int offset, int out[4]);
    int OffsetAtPoint(const Node& n, int x, int y);  // display pixels; -1 outside

    // The progress bar
    bool Value(const Node& n, double* min, double* max, double* current);

    // The tree's selection: the index among its children of the selected item, or -1.
    int SelectedChild(const Node& tree);

    // The label that names a control, if any (a static text with a mnemonic just before it).
    Window* LabelOf(Window* control);
    // The control a label names, if any.
    Window* LabelledBy(Window* label);

    int Scale() const { return scale_; }

private:
    struct TreeItems {
        const FolderTree* tree = nullptr;
        std::vector<const FolderItem*> byNumber;
        std::map<const FolderItem*, int> numbers;
    };
    int NumberOf(Window* treeWindow, const FolderItem* item);
    Node ItemNode(Window* treeWindow, const FolderItem* item);
    bool Exposed(const Window* w) const;
    std::vector<Window*> ExposedChildren(Window* w) const;
    RECT ScreenRect(const Window* w) const;  // the window manager's screen pixels

    std::map<HWND, TreeItems> trees_;
    int scale_ = 1, originX_ = 0, originY_ = 0;
};

// Character offsets of an ANSI text in the machine's code page.
int CharCount(const std::string& ansi);
int CharToByte(const std::string& ansi, int chars);  // clamped to the text
int ByteToChar(const std::string& ansi, int bytes);

}  // namespace a11y
}  // namespace w32
