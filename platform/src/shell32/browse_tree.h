// The folder browser's tree: Desktop, My Computer, the machine's drives and their folders, listed
// through the platform's own file calls when a branch is first opened. The tree control
// ("SysTreeView32") shows it as indented lines and moves through it with the arrow keys.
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
};

class FolderTree : public LineListExtra {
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

}  // namespace w32
