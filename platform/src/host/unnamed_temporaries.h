// Temporary files that get no name on the disk until they are renamed into place, and the group
// commit that gives them their final names durably.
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
// The rename itself is this process's at once and the disk's later: MoveFileExA of a waiting file
// to a new name (never replacing) moves it in this process's view, and the file waits under its
// final name for its group's commit. Every lookup of the process sees it there: a call that finds
// a name missing asks here (letter case folded, as everywhere), and a call that would need the
// name on the disk (a lookup of it, a search or listing of its folder, a move or removal of the
// folder) commits the group first. The commit makes the group's data durable (fdatasync of each
// file of a small group, syncfs of each file system of a larger one), then links every file under
// its final name, then syncs each folder that got a name since the last commit (names given by
// renames of named files and by new folders included), so that after a power cut a name points at
// complete data or is absent. A group of kEagerFiles files or kEagerBytes bytes goes to the
// committer, a thread of the process, as soon as it has nothing to do, and one of kGroupFiles
// files or kGroupBytes bytes always (after the group it holds): it commits the group while the
// caller goes on, and any call that needs one of the group's files waits for it first. What is
// left is committed on the calling thread when the descriptors run short, before a program is
// started, before the registry is written, on a flush that the program asks for, and when the
// machine closes; two or three syncs per group instead of one per file.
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

// `bytes` were written to the file through its handle: what its group's commit will sync.
void NoteUnnamedWritten(const UnnamedRef& file, size_t bytes);

// The handle on the file was closed: it waits for its rename.
void UnnamedHandleClosed(const UnnamedRef& file);

// The unnamed file known under `leaf` (its folded form) in `folder`; null when there is none.
UnnamedRef FindUnnamed(const FolderRef& folder, const std::string& leaf);

// Moves the file to `toLeaf` in `to`, never replacing a name that stands there (EEXIST): it waits
// there for its group's commit. The caller has just resolved the target (ResolvePath, which finds
// a name on the disk and a waiting file of that name); here only another waiting file of the name
// is refused. 0, or -1 with errno set.
int MoveUnnamed(const UnnamedRef& file, const FolderRef& to, const std::string& toLeaf);

// Whether the file still waits without a name on the disk. A file of the group the committer is
// naming is waited for first: it may have its name now, and the caller then finds it by name.
bool StillUnnamed(const UnnamedRef& file);

// The file's descriptor, for what is asked of the file itself (its mode).
int DescriptorOf(const UnnamedRef& file);

// Lets the file go: it leaves nothing on the disk.
void DropUnnamed(const UnnamedRef& file);

// Gives the unnamed file known as `leaf` in `folder` (if any) its temporary name on the disk;
// true when there was one and it is now named, and `leaf` is then the name as it was made (its
// letter case). Every such file in the folder whose host path is `folderHost`, or below it, with
// the second form.
// A file waiting under its final name is linked there by a commit of its group.
bool NameUnnamed(const FolderRef& folder, std::string& leaf);
void NameUnnamedUnder(const std::string& folderHost);

// A name was given in `folder` on the disk (a rename, a new folder): its sync comes with the next
// commit.
void NoteNameToCommit(const FolderRef& folder);

// Commits what waits: the group's files and the folders' names. False when something could not
// be made durable (a line on standard error says what); the next commit tries what is left again.
bool CommitWaitingNames();

}  // namespace w32
