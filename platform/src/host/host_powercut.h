// The power cut, for crash trials: a host layer that records what each write, sync, rename,
// link, create and removal does to the disk, and at a chosen moment "cuts the power": it puts the
// disk back to what had been made durable, throws away the rest, and ends the process by SIGKILL.
// A second run then starts on what is left, as it would after the machine came back up.
//
// What is durable (what the disk held when the process started counts as durable):
//   - a file's data: as of its last fsync or fdatasync, or the last syncfs of its file system;
//     data written since is lost (the file goes back to its bytes at that point, or is empty
//     when it was made since);
//   - a folder's names: as of its last fsync, or the last syncfs of its file system; names made, renamed or removed
//     since are undone (a folder made since goes with everything in it).
//
// With "journal" after the point ("power-cut sync N journal"), the disk is one that commits a
// journal (ext4, XFS): an fsync or fdatasync of any file or folder also makes every name made,
// renamed or removed before it on the same file system durable (data stays as above). A design
// must hold both ways: names durable only where asked for, and names durable early.
//
// "power-cut sync N" cuts just before the Nth sync (so nothing of it was done), "power-cut call N"
// just before the Nth host call of any kind, "power-cut end" as the machine closes, after the run
// has done everything (that cut is not traced: the trace is closed by then). Calls made relative
// to a folder descriptor (the *at forms) are recorded under the folder's path. The SQLite
// shared-memory file (-shm) is left as it is: it is memory, rebuilt by the next process to open
// the store.
#pragma once
#include <memory>
#include <string>

#include "host_ops.h"

namespace w32 {

// Checks "sync N", "call N" or "end", each optionally followed by "journal"; empty when good,
// else what is wrong.
std::string CheckPowerCutArgument(const std::string& argument);
std::unique_ptr<HostLayer> MakePowerCut(HostOps& below, const std::string& argument);

}  // namespace w32
