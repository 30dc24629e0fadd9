// The named faults of a machine's profile that act on the host's calls, made as layers over the
// host table (host_ops.h) in this one place. The file functions keep no counters of their own:
//
//   disk-full-after N        the disk takes N bytes of file data in all, then writes fail (ENOSPC)
//   kill-after-bytes N       once N bytes of file data are written the process dies by SIGKILL
//                            before its next host call
//   fail-call N KIND         the Nth host call that KIND applies to fails: disk-full (ENOSPC on
//                            creates, writes and syncs), io-error (EIO on any call), access-denied
//                            (EACCES on opens, names and queries)
//   power-cut sync N|call N|end  the power goes just before the Nth sync or host call, or as the
//                            machine closes: what was not made durable is undone and the process
//                            dies (host_powercut.h)
//   no-sync                  syncs (fsync, fdatasync, syncfs) return at once without syncing
//                            (to measure what syncs cost)
//   slow-writes MS           every write takes MS milliseconds more (a slow disk, to watch)
//
// "File data" is what is written to the files of the machine's drives: the registry's files and the
// machine's other bookkeeping in its folder are not counted.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host_ops.h"

namespace w32 {

class HostFaults {
public:
    using Fault = std::pair<std::string, std::string>;  // name, argument

    // Whether the name is one of the faults above.
    static bool IsHostFault(const std::string& name);
    // Checks a host fault's argument; empty when it is good, else what is wrong with it.
    static std::string CheckArgument(const std::string& name, const std::string& argument);

    // The layers for the host faults among `faults` (already checked), over `below`. Files in
    // machineRoot that are not inside one of driveRoots hold no file data.
    HostFaults(const std::vector<Fault>& faults, const std::string& machineRoot, const std::vector<std::string>& driveRoots,
               HostOps& below);
    ~HostFaults();
    HostFaults(const HostFaults&) = delete;
    HostFaults& operator=(const HostFaults&) = delete;

    // The top of the stack (`below` itself when no host fault is set).
    HostOps& Top() { return *top_; }
    // Puts a layer of the caller's on top of the stack (the power-cut recorder of the tests).
    void Push(std::unique_ptr<HostLayer> layer);

private:
    std::vector<std::unique_ptr<HostLayer>> layers_;
    HostOps* top_;
};

}  // namespace w32
