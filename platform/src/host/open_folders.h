// The folders of the machine's drives that the path layer has found, kept open. A path inside a
// known folder is looked up relative to that open folder instead of walking from the drive's root
// again, and each folder's names are read once and kept true, so that names match without regard
// to letter case in linear time.
//
// How long what was found holds: every open folder is watched for changes (inotify), by whoever
// makes them. Each call drains the queue of changes first and applies them to the names it keeps:
// a name another program added, removed or renamed is known at once, and a folder renamed,
// removed or replaced (it or one of its entries that is a folder) is let go and found afresh.
// So the names are true at the moment of the call, however soon after an earlier call it comes
// and whatever the folder's modification time says (it may not change between two changes that
// come within the file system's time granularity). A folder watched together with every folder
// above it to its drive's needs nothing more: the drain says whether it was moved or replaced, and
// a name it lacks costs no call. A call that asks about a path (its attributes, a search, a new
// folder) in a folder that is not watched all the way up checks it with one stat of its host path
// (still the same folder, however it is reached) and asks about the name with an exact lstat
// first. A folder that cannot be watched (no queue, the user's limit of watches reached, a folder
// that may be searched but not read) has its names read again whenever they are needed, and is
// checked by every call.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "folded_names.h"
#include "w32/windef.h"

namespace w32 {

struct OpenFolder;
using FolderRef = std::shared_ptr<OpenFolder>;
struct FolderWatches;

// What a call wants from a path: to ask about it (the folder's host path is checked first) or
// to act on it right after asking (the folder's watch vouches for it).
enum class PathUse { Look, Act };

struct OpenFolder {
    int fd = -1;       // open on the folder (O_PATH when it cannot be read)
    std::string host;  // its host path, with the names as they stand on disk
    bool isRoot = false;
    bool isMachine = false;  // the machine folder itself, reached through a drive: its own files are fenced off
    dev_t dev = 0;
    ino_t ino = 0;
    // Kept by the path layer under its lock:
    std::shared_ptr<FolderWatches> watches;  // the queue its watch reports to
    int watch = -1;                          // its watch, -1 when it has none
    bool chainWatched = false;               // it and every folder above it to its drive's are watched
    using Name = FoldedNames::Entry;
    bool namesRead = false;
    FoldedNames byFolded;  // folded name -> the entry

    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();
};

// The open folder reached by the first `count` components of `parts` (split, checked, with dot
// components already applied) below the drive folder `root`. On failure returns null with
// `error` set: ERROR_PATH_NOT_FOUND when a component is missing or is not a folder,
// ERROR_ACCESS_DENIED when it is one of the machine's own files (Machine::IsOwnFileName). `key` is
// FolderKey of the same folder, for a caller that keeps it; empty, it is made here.
FolderRef FindFolder(char letter, const std::string& root, const std::vector<std::string>& parts, size_t count,
                     PathUse use, DWORD& error, const std::string& key = std::string());

// A Win32 call that resolves more than one path (a move: its source, then its target) drains the
// queue once, for its first: the call sees its folders as they stood when it began, as a call of
// one path does. Held for the call's length.
class OnePathCall {
public:
    OnePathCall();
    ~OnePathCall();
    OnePathCall(const OnePathCall&) = delete;
    OnePathCall& operator=(const OnePathCall&) = delete;
};

// What the open folders are known by: the drive letter and the folded components.
std::string FolderKey(char letter, const std::vector<std::string>& parts, size_t count);

// An entry of an open folder, found by name without regard to letter case.
struct FolderEntry {
    bool exists = false;
    bool isDirectory = false;
    std::string name;   // as on disk when it exists
    bool haveStat = false;
    struct stat st {};  // lstat of the entry (when haveStat)
};
// The folder's names as the watches keep them; Look also gives an entry found its lstat, and in a
// folder not watched all the way up tries an exact lstat first. Never fails: an entry that cannot
// be examined does not exist.
FolderEntry FindEntry(const FolderRef& folder, const std::string& name, PathUse use);

// Keep the names of a folder true after the platform itself added or removed an entry (a folder
// removed or renamed also forgets every open folder, as paths below it now lead elsewhere).
void NoteEntryAdded(const FolderRef& folder, const std::string& name, bool isDirectory);
void NoteEntryRemoved(const FolderRef& folder, const std::string& name, bool isDirectory);
void NoteEntryMoved(const FolderRef& from, const std::string& fromName, const FolderRef& to, const std::string& toName,
                    bool isDirectory);

// An act found the folder other than its names said (a name taken that they did not hold):
// they are read again when next needed.
void NoteNamesStale(const FolderRef& folder);

}  // namespace w32
