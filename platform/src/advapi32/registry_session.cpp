// Opening and closing the process's registry connection.
#include "registry_session.h"

#include <unistd.h>

#include "host/machine.h"
#include "registry_keys.h"

namespace w32 {
namespace {

// The machine's registry connection, closed with the machine.
struct RegistrySession {
    std::unique_ptr<RegistryStore> store;
    pid_t owner = 0;
    ~RegistrySession() {
        std::lock_guard<std::recursive_mutex> guard(RegistryLock());
        if (owner == ::getpid()) store.reset();
        else (void)store.release();  // inherited through fork: the parent still owns its files
    }
};

}  // namespace

std::recursive_mutex& RegistryLock() {
    static std::recursive_mutex lock;
    return lock;
}

DWORD GetRegistryStore(RegistryStore*& store) {
    std::lock_guard<std::recursive_mutex> guard(RegistryLock());
    RegistrySession& session = Machine::Get().Context().Slot<RegistrySession>();
    std::unique_ptr<RegistryStore>& g_store = session.store;
    pid_t& g_owner = session.owner;
    if (g_store && g_owner != ::getpid()) {
        // A child of fork must not touch its parent's connection (SQLite's locks belong to the
        // process that took them); it leaves that one alone and opens its own.
        (void)g_store.release();
    }
    if (!g_store) {
        std::unique_ptr<RegistryStore> opened;
        if (DWORD e = RegistryStore::Open(Machine::Get().RegistryPath(), opened)) return e;
        g_store = std::move(opened);
        g_owner = ::getpid();
    }
    store = g_store.get();
    return ERROR_SUCCESS;
}

}  // namespace w32
