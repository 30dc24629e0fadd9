// The registry store: one SQLite database per machine (registry.db) holding keys and values.
// Names arrive here in UTF-8; lookups go through a folded column so that they ignore case
// (beyond ASCII) while the name keeps the case it was created with. Value data are raw bytes.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "w32/windef.h"
#include "w32/winerror.h"

struct sqlite3;
struct sqlite3_stmt;

namespace w32 {

enum class RegistryHive { LocalMachine, CurrentUser };
const char* RegistryHiveName(RegistryHive hive);  // "HKEY_LOCAL_MACHINE", ...

class RegistryStore {
public:
    // Opens the store, creating its file and schema when missing. ERROR_CANTOPEN when the file
    // cannot be opened or is not a registry store; ERROR_BUSY when a new store's schema cannot
    // be made because another process holds the store. Opening takes no write lock otherwise.
    static DWORD Open(const std::string& path, std::unique_ptr<RegistryStore>& out);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Every operation below runs inside a transaction of the caller (see RegistryTransaction).
    // A read transaction takes no lock that keeps writers out; a write transaction waits a
    // short, bounded time for another writer, then fails with ERROR_BUSY.
    DWORD Begin(bool write);
    DWORD Commit();
    void Rollback();

    DWORD HiveRoot(RegistryHive hive, int64_t& id);
    // ERROR_SUCCESS while the key exists, ERROR_KEY_DELETED once it has been deleted.
    DWORD KeyAlive(int64_t id);
    DWORD FindSubkey(int64_t parent, std::string_view name, int64_t& id);  // ERROR_FILE_NOT_FOUND
    DWORD AddSubkey(int64_t parent, std::string_view name, int64_t& id);
    DWORD HasSubkeys(int64_t id, bool& any);
    DWORD ParentOf(int64_t id, int64_t& parent);
    DWORD RemoveKey(int64_t id);  // the key and its values; the caller checks for subkeys
    // Subkeys in name order (by folded name), values in the order they were first set.
    // ERROR_NO_MORE_ITEMS past the end. SubkeyAt counts `index` rows from the first; SubkeyAfter
    // seeks the first subkey whose folded name follows `folded` (or equals it, with `inclusive`),
    // one index lookup however far the enumeration has gone.
    DWORD SubkeyAt(int64_t key, DWORD index, std::string& name, std::string& folded, int64_t& modifiedMs);
    DWORD SubkeyAfter(int64_t key, std::string_view after, bool inclusive, std::string& name, std::string& folded,
                      int64_t& modifiedMs);
    DWORD ValueAt(int64_t key, DWORD index, std::string& name, DWORD& type, std::string& data);
    DWORD GetValue(int64_t key, std::string_view name, DWORD& type, std::string& data);  // ERROR_FILE_NOT_FOUND
    DWORD PutValue(int64_t key, std::string_view name, DWORD type, std::string_view data);
    DWORD RemoveValue(int64_t key, std::string_view name);  // ERROR_FILE_NOT_FOUND
    DWORD Touch(int64_t key);  // records a change of the key (its last-write time)

    // Changes whenever the store changes, by this connection or by any other process, and
    // differs between connections: what the store looked like when a cache was filled can be
    // checked against it. Read inside a transaction that has read the store.
    uint64_t ChangeCounter();

private:
    explicit RegistryStore(sqlite3* db);
    DWORD Prepare();
    DWORD Fail(int rc);

    sqlite3* db_ = nullptr;
    uint64_t serial_;  // this connection among all those the process has opened
    std::chrono::steady_clock::time_point busySince_;  // when the present wait for the store began
    struct Statements;
    std::unique_ptr<Statements> st_;
};

// One transaction over the store: rolled back unless committed.
class RegistryTransaction {
public:
    RegistryTransaction(RegistryStore& store, bool write) : store_(store) { status_ = store_.Begin(write); }
    ~RegistryTransaction() {
        if (status_ == ERROR_SUCCESS && !done_) store_.Rollback();
    }
    DWORD Status() const { return status_; }
    DWORD Commit() {
        done_ = true;
        return store_.Commit();
    }

private:
    RegistryStore& store_;
    DWORD status_;
    bool done_ = false;
};

}  // namespace w32
