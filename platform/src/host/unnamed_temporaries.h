// Temporary files that get no name on the disk until they are renamed into place.
//
// A file made new as a temporary (CreateFileA with CREATE_NEW and FILE_ATTRIBUTE_TEMPORARY) is
// made without a name where the file system allows it (O_TMPFILE): it is written through its
// handle, waits after CloseHandle with its descriptor kept open, and MoveFileExA links it straight
// under its final name, which fails when that name exists, as a rename without replace does. The
// folder sees one new name per file instead of a temporary name made, renamed and removed, and a
// run that dies before the rename leaves nothing behind, as the disk drops a file that has no
// name (after a power cut too). To the caller the file has its temporary name all along: any
// other call that names it (opening it, asking about it, a search of its folder, removing the
// folder) first gives it that name on the disk, recorded as a temporary (temporaries.h), and the
// file goes on as a named one. DeleteFileA of a waiting file just lets it go.
//
// The waiting files hold a descriptor each. Their number is kept within the open-file limit (the
// soft limit is raised towards the hard one for them, as far as 16,384): past it, the oldest waiting
// file gets its temporary name and its descriptor is closed.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

#include "open_folders.h"

namespace w32 {

struct UnnamedFile;
using UnnamedRef = std::shared_ptr<UnnamedFile>;

// Makes the file in `folder`, to be known as `leaf` there, open with `access` (O_WRONLY or O_RDWR). Returns its descriptor, which stays
// the file's (the handle uses it and never closes it), and sets `out`; -1 with errno set when it
// cannot be made. errno is EOPNOTSUPP when the folder's file system makes no unnamed files, or when
// too few descriptors may be held: the caller makes a named file instead.
int CreateUnnamedTemporary(const FolderRef& folder, const std::string& leaf, int access, mode_t mode, UnnamedRef& out);

// The handle on the file was closed: it waits for its rename.
void UnnamedHandleClosed(const UnnamedRef& file);

// The unnamed file known under `leaf` (its folded form) in `folder`; null when there is none.
UnnamedRef FindUnnamed(const FolderRef& folder, const std::string& leaf);

// Links the file under `toLeaf` in `to`, never replacing a name that stands there; it then no
// longer waits. 0, or -1 with errno set (EEXIST when the name is taken).
int LinkUnnamed(const UnnamedRef& file, const FolderRef& to, const std::string& toLeaf);

// Lets the file go: it leaves nothing on the disk.
void DropUnnamed(const UnnamedRef& file);

// Gives the unnamed file known as `leaf` in `folder` (if any) its temporary name on the disk;
// true when there was one and it is now named, and `leaf` is then the name as it was made (its
// letter case). Every such file in the folder whose host path is `folderHost`, or below it, with
// the second form.
bool NameUnnamed(const FolderRef& folder, std::string& leaf);
void NameUnnamedUnder(const std::string& folderHost);

}  // namespace w32
