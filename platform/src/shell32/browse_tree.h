// The folder browser's tree: Desktop, My Computer, the machine's drives and their folders, listed
// through the platform's own file calls when a branch is first opened. The tree control
// ("SysTreeView32") shows it as indented lines and moves through it with the arrow keys; the
// first line shown follows the selection.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "itemidlist.h"
#include "user32/window.h"

namespace w32 {

struct FolderItem {
    std::string name;  // as shown (ANSI)
    ShellItemKind kind = ShellItemKind::Folder;
    std::string path;  // Windows path of a file-system item ("C:\", "C:\Program Files"), else empty
    FolderItem* parent = nullptr;
    std::vector<std::unique_ptr<FolderItem>> children;
    bool listed = false;
    bool expanded = false;
    int hasSubfolders = -1;  // before it is listed: 1 or 0 once looked at, -1 not yet
};

// What a list control shows: its lines with one selected and the first one in view. The folder
// tree keeps its visible items here, indented, so that a painter needs to know nothing of trees.
struct LineListState : ClassState {
    std::vector<std::string> lines;  // ANSI
    int selected = -1;
    int top = 0;   // the first line shown: kept so that the selection is in view, moved by the wheel
    int page = 1;  // lines shown at once, as the front end measures the control (PgUp/PgDn move by it)
};

class FolderTree : public LineListState {
public:
    FolderTree();
    FolderItem* Root() { return &root_; }
    FolderItem* Selected() const { return selected_; }
    // Selects an item, opening the branches above it; the control then tells its dialog.
    void Select(FolderItem* item);
    void Expand(FolderItem* item);
    void Collapse(FolderItem* item);
    // Opens the branch and every branch below it (the tree's '*').
    void ExpandAll(FolderItem* item);
    FolderItem* FindPath(const std::string& ansiPath);  // opens branches as it goes; null when absent
    FolderItem* FindName(const std::string& ansiName);  // among the items listed so far
    void Rebuild();                                     // the lines from the open branches
    std::vector<FolderItem*> visible;                   // the item of each line

private:
    void List(FolderItem* item);
    FolderItem root_;
    FolderItem* selected_ = nullptr;
};

// Makes the tree control's window data; `owner` receives the selection notifications.
void AttachFolderTree(Window* control);
FolderTree* TreeOf(Window* control);
// Scrolls the tree as far as its selection needs to be in view (after the tree was changed
// directly rather than by a message).
void KeepSelectionInView(Window* control);

}  // namespace w32
