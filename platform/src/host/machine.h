// The emulated machine: a host folder that holds the drives, the registry and the profile.
// Chosen by W32_MACHINE (default: a folder in the user's XDG data home) and provisioned on
// first use like a freshly installed Windows XP machine. A machine folder that is not the
// user's own, or a profile that names a code page the platform cannot convert, ends the
// process with one line on standard error and exit code 1 when the machine is opened. The machine owns everything the
// subsystems keep for it (its context) and the layers its profile's faults put over the host.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "machine_folder.h"

namespace w32 {

class HostFaults;

// What the subsystems keep for one machine: caches, handles, the registry connection, windows,
// the front end, the trace file. Each kind is made on first use and destroyed with the machine,
// the newest first, so switching machines (tests) needs no reset steps anywhere.
class MachineContext {
public:
    MachineContext() = default;
    ~MachineContext() { Clear(); }
    MachineContext(const MachineContext&) = delete;
    MachineContext& operator=(const MachineContext&) = delete;

    // The machine's T, default-constructed on first use.
    template <class T>
    T& Slot() {
        static const size_t index = NewIndex();
        // Every platform call asks for a few slots: one that exists is found without the lock.
        if (index < kFastSlots)
            if (Holder* made = fast_[index].load(std::memory_order_acquire)) return static_cast<Box<T>*>(made)->value;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (index < slots_.size() && slots_[index]) return static_cast<Box<T>*>(slots_[index])->value;
        // T's constructor may ask for other slots: the table is looked at again afterwards.
        auto box = std::make_unique<Box<T>>();
        T& value = box->value;
        if (index >= slots_.size()) slots_.resize(index + 1, nullptr);
        slots_[index] = box.get();
        if (index < kFastSlots) fast_[index].store(box.get(), std::memory_order_release);
        made_.push_back({index, std::move(box)});
        return value;
    }
    // Destroys every slot, the newest first (a slot made meanwhile is destroyed too).
    void Clear();

private:
    struct Holder {
        virtual ~Holder() = default;
    };
    template <class T>
    struct Box : Holder {
        T value;
    };
    static size_t NewIndex();

    static constexpr size_t kFastSlots = 64;
    std::recursive_mutex lock_;
    std::atomic<Holder*> fast_[kFastSlots] = {};  // the first kinds' slots, as in slots_
    std::vector<Holder*> slots_;                   // by kind
    std::vector<std::pair<size_t, std::unique_ptr<Holder>>> made_;  // in the order made
};

struct Drive {
    char letter;           // upper case
    std::string hostRoot;  // absolute host folder, no trailing slash
};

class Machine {
public:
    // The machine of this process, opened (and provisioned) on first use.
    static Machine& Get();
    // Forget the open machine so that the next Get() reads W32_MACHINE again; everything kept
    // for it goes with it (caches of paths, registry connections, handles). For tests that
    // switch machines.
    static void Reset();
    // Ends the open machine's life before the process ends, while every static of the program is
    // still there: what was kept for it goes first (windows, whose destruction still runs window
    // and dialog procedures; handles; the registry connection; the front end), then its fault
    // layers (a power cut "at the end" happens here). Called on every way out of the process
    // after the machine was opened; anything that asks for the machine afterwards gets it back
    // with nothing kept, and it is cleared again as statics go.
    static void Close();
    ~Machine();

    // What the subsystems keep for this machine.
    MachineContext& Context() { return context_; }

    // The machine folder's path, resolved when it was opened (calls on paths inside it are made
    // relative to the folder opened then).
    const std::string& Root() const { return root_; }
    // Whether a folder is the machine folder itself (reached through a drive, say).
    bool IsMachineFolder(dev_t dev, ino_t ino) const;
    // Whether a name (folded) in the machine folder is one of the machine's own files, which no
    // path through a drive may reach.
    static bool IsOwnFileName(const std::string& folded);
    std::string RegistryPath() const { return root_ + "/registry.db"; }
    unsigned CodePage() const { return codePage_; }
    bool LimitedUser() const { return limitedUser_; }
    const std::vector<Drive>& Drives() const { return drives_; }
    const Drive* FindDrive(char letter) const;

    // Named faults from the profile ("fault = NAME [ARGUMENT]"); those of the host are layers
    // over its calls (host_faults.h), the others are asked for by name.
    bool HasFault(const std::string& name) const;
    std::string FaultArgument(const std::string& name) const;

    // Folders of a fresh machine, as Windows paths (ANSI, no trailing backslash).
    static const char* WindowsDir() { return "C:\\WINDOWS"; }
    static const char* SystemDir() { return "C:\\WINDOWS\\system32"; }
    static const char* ProgramFilesDir() { return "C:\\Program Files"; }
    static const char* ProfileDir() { return "C:\\Documents and Settings\\User"; }
    static const char* DesktopDir() { return "C:\\Documents and Settings\\User\\Desktop"; }
    static const char* ProgramsDir() { return "C:\\Documents and Settings\\User\\Start Menu\\Programs"; }
    static const char* StartupDir() { return "C:\\Documents and Settings\\User\\Start Menu\\Programs\\Startup"; }

private:
    Machine();
    void ReadProfile();
    void Provision();
    // Whether a folder is inside the machine's own files.
    bool InsideOwnFiles(const std::string& folder) const;
    // One line naming the profile file and the line, then the process ends with exit code 1.
    [[noreturn]] void RefuseProfile(int lineNo, const std::string& why) const;

    std::string root_;
    unsigned codePage_ = 1252;
    bool limitedUser_ = false;
    std::vector<Drive> drives_;
    std::vector<std::pair<std::string, std::string>> faults_;
    MachineFolder folder_;
    std::unique_ptr<MachineFolderHost> folderHost_;  // under the fault layers: outlives them
    std::unique_ptr<HostFaults> hostFaults_;
    MachineContext context_;  // after the faults: destroyed before them
};

// Fills in the registry of a fresh machine (implemented by the registry store); false, with a
// line on standard error, when it could not be done.
bool ProvisionRegistryStore(const Machine& machine);

}  // namespace w32
