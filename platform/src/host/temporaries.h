// Temporary files that no killed process leaves behind for good.
//
// A file made new as a temporary (by GetTempFileNameA, or by CreateFileA with CREATE_NEW and
// FILE_ATTRIBUTE_TEMPORARY) has its host path written into its process's list in the machine
// folder (.temporaries/run-PID-TIME) before it is made. The list is locked (flock) for as long
// as the process lives; a process that ends normally removes its list, a killed one leaves it.
// The next process that opens the machine removes the names on the lists of processes that are
// gone: a temporary file that was never renamed, or the second name that a kill between the
// link and the unlink of a rename left on an installed file. A name is never removed while a
// live process has it on its own list, so a file of a concurrent run is never touched even when
// it reuses a name that a killed run had.
//
// Every recording holds .temporaries/lock shared; the removal holds it exclusively, so that it
// sees every live process's names complete.
//
// After a power cut: a temporary's name may reach the disk at any moment once it is made (any
// journal commit of its file system takes it along, whoever asked for the commit), so its line is
// made durable before the file is made, and a struck line before the call returns. A temporary
// that survives a power cut is therefore always on a list that survives it too.
#pragma once
#include <string>
#include <vector>

namespace w32 {

// Records a temporary name for the length of its creation: the caller makes the file while the
// object lives, and calls Failed() when the file was not made (the name was taken, or the
// folder refused it), which strikes the name from the list again.
class TemporaryCreation {
public:
    explicit TemporaryCreation(const std::string& hostPath);
    ~TemporaryCreation();
    TemporaryCreation(const TemporaryCreation&) = delete;
    TemporaryCreation& operator=(const TemporaryCreation&) = delete;
    void Failed();

private:
    std::string path_;
    int lockFd_ = -1;
};

// Removes what the processes that are gone left on their lists. Called when the machine is
// opened; it waits only a moment for the lock, and leaves the work to a later process when
// other processes keep recording.
// Only names of temporary files (*.TMP) inside one of driveRoots are removed, whatever a list
// says, and never the machine's own files.
void RemoveTemporariesOfEndedRuns(const std::string& machineRoot, const std::vector<std::string>& driveRoots);

// Called before a file system is flushed whole (FlushFileBuffers on a drive, a group commit): that
// makes the names of this run's temporaries on it durable, so their list must be durable first. A
// list on the same file system is flushed with it; one elsewhere is synced here when it has lines
// not yet synced (the first time with its folders, so that its own name is durable too). Lines are
// made durable as they are written; this covers a list whose sync failed then.
void MakeTemporaryListDurableBefore(int fdOnFlushedFileSystem);

// Drops this process's list: the process is done with the machine.
void DropTemporaryList();

}  // namespace w32
