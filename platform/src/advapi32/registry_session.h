// The process's connection to the registry store of the current machine: opened on first use,
// reopened after a fork (a connection is never shared across processes) and closed when tests
// switch machines.
#pragma once
#include <mutex>

#include "registry_store.h"

namespace w32 {

// Held by every registry call for its whole length.
std::recursive_mutex& RegistryLock();
// The open store, or ERROR_CANTOPEN (and friends) when it cannot be opened; a later call retries.
DWORD GetRegistryStore(RegistryStore*& store);

}  // namespace w32
