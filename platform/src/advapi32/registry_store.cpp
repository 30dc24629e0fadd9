// The SQLite side of the registry: schema, connection settings and the prepared statements.
// Every statement binds its names and data as parameters; no SQL is ever built from them.
#include "registry_store.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/paths.h"
#include "host/waits.h"
#include "registry_host.h"
#include "w32/winerror.h"

namespace w32 {
namespace {

// Schema version kept in PRAGMA user_version.
constexpr int kSchemaVersion = 1;

const char kSchema[] =
    // Hive roots have parent 0; a key's name keeps its case, `folded` is what lookups compare.
    "CREATE TABLE IF NOT EXISTS reg_keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  folded TEXT NOT NULL,"
    "  modified INTEGER NOT NULL,"
    "  UNIQUE(parent, folded));"
    // The empty name is the key's default value.
    "CREATE TABLE IF NOT EXISTS reg_values("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  folded TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, folded));";

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A prepared statement that resets itself when the scope that used it ends.
class Stmt {
public:
    ~Stmt() { sqlite3_finalize(s_); }
    int Prepare(sqlite3* db, const char* sql) { return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr); }
    sqlite3_stmt* Get() const { return s_; }

private:
    sqlite3_stmt* s_ = nullptr;
};

class Use {
public:
    explicit Use(const Stmt& s) : s_(s.Get()) {}
    ~Use() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Use& Int(int i, int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Use& Text(int i, std::string_view v) {
        sqlite3_bind_text(s_, i, v.empty() ? "" : v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Use& Blob(int i, std::string_view v) {
        // A null pointer would bind NULL; an empty value is a zero-length blob.
        sqlite3_bind_blob(s_, i, v.empty() ? "" : v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return sqlite3_step(s_); }
    int64_t ColInt(int c) const { return sqlite3_column_int64(s_, c); }
    std::string ColText(int c) const {
        const unsigned char* p = sqlite3_column_text(s_, c);
        return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(s_, c))) : std::string();
    }
    std::string ColBlob(int c) const {
        const void* p = sqlite3_column_blob(s_, c);
        return p ? std::string(static_cast<const char*>(p), size_t(sqlite3_column_bytes(s_, c))) : std::string();
    }

private:
    sqlite3_stmt* s_;
};

}  // namespace

struct RegistryStore::Statements {
    Stmt beginRead, beginWrite, commit, rollback;
    Stmt hiveRoot, keyAlive, findSubkey, addSubkey, hasSubkeys, parentOf, removeKeyValues, removeKey;
    Stmt subkeyAt, subkeyAfter, subkeyFrom, valueAt, getValue, putValue, removeValue, touch;
};

const char* RegistryHiveName(RegistryHive hive) {
    return hive == RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

namespace {

// How long a call waits for the store while another process holds it. A change holds the store
// for a few milliseconds; a process that keeps it longer is stuck or hung, and a registry call
// then fails with ERROR_BUSY rather than hold up its caller.
constexpr auto kBusyWait = std::chrono::milliseconds(2000);

// Retries every millisecond until the deadline. SQLite's own timeout sleeps up to 100 ms between
// tries, which lets a process that changes the store again and again keep a waiter out for good;
// short sleeps catch the gaps between its transactions.
int WaitWhileBusy(void* start, int tries) {
    using Clock = std::chrono::steady_clock;
    auto& began = *static_cast<Clock::time_point*>(start);
    if (tries == 0) {
        began = Clock::now();
        BeforeWaiting();
    }
    if (Clock::now() - began >= kBusyWait) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

int ReadUserVersion(sqlite3* db, int& version) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            version = sqlite3_column_int(s, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(s);
    return rc;
}

// Whether an SQLite result means that another connection holds the store.
bool IsBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// The schema and the hive roots of a new store, in one write transaction. Another process may be
// making them at the same moment: the version is read again under the write lock.
DWORD CreateSchema(sqlite3* db) {
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return IsBusy(rc) ? ERROR_BUSY : ERROR_CANTOPEN;
    int version = -1;
    bool ok = ReadUserVersion(db, version) == SQLITE_OK && (version == 0 || version == kSchemaVersion);
    if (ok && version == 0) {
        ok = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_exec(db, "PRAGMA user_version=1", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (RegistryHive hive : {RegistryHive::LocalMachine, RegistryHive::CurrentUser}) {
            sqlite3_stmt* s = nullptr;
            std::string name = RegistryHiveName(hive);
            ok = ok &&
                 sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO reg_keys(parent, name, folded, modified) VALUES(0, ?1, ?2, ?3)",
                                    -1, &s, nullptr) == SQLITE_OK;
            if (ok) {
                sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                std::string folded = FoldName(name);
                sqlite3_bind_text(s, 2, folded.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(s, 3, NowMs());
                ok = sqlite3_step(s) == SQLITE_DONE;
            }
            sqlite3_finalize(s);
        }
    }
    if (ok) {
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return ERROR_SUCCESS;
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok && IsBusy(rc) ? ERROR_BUSY : ERROR_CANTOPEN;
}

}  // namespace

DWORD RegistryStore::Open(const std::string& path, std::unique_ptr<RegistryStore>& out) {
    sqlite3* db = nullptr;
    RouteRegistryThroughHost();
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return ERROR_CANTOPEN;
    }
    std::unique_ptr<RegistryStore> store(new RegistryStore(db));
    sqlite3_busy_handler(db, WaitWhileBusy, &store->busySince_);
    sqlite3_extended_result_codes(db, 1);
    // WAL with full syncs: a process killed in the middle of a change leaves the old state or
    // the new one, never a mix, and readers do not wait for the writer. A store in WAL already
    // (every store but a new one) answers this without taking any lock.
    rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return IsBusy(rc) ? ERROR_BUSY : ERROR_CANTOPEN;
    if (sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK) return ERROR_CANTOPEN;
    // Opening reads the schema's version without the write lock: only a new store, whose
    // schema must be made, takes it.
    int version = -1;
    rc = ReadUserVersion(db, version);
    if (rc != SQLITE_OK) return IsBusy(rc) ? ERROR_BUSY : ERROR_CANTOPEN;
    if (version != 0 && version != kSchemaVersion) return ERROR_CANTOPEN;
    if (version == 0)
        if (DWORD e = CreateSchema(db)) return e;
    if (store->Prepare() != ERROR_SUCCESS) return ERROR_CANTOPEN;
    out = std::move(store);
    return ERROR_SUCCESS;
}

namespace {
std::atomic<uint64_t> g_connections{0};
}

RegistryStore::RegistryStore(sqlite3* db) : db_(db), serial_(++g_connections) {}

RegistryStore::~RegistryStore() {
    st_.reset();  // statements first: a connection with live statements does not close
    if (db_) sqlite3_close(db_);
}

DWORD RegistryStore::Prepare() {
    st_ = std::make_unique<Statements>();
    Statements& s = *st_;
    struct {
        Stmt& stmt;
        const char* sql;
    } all[] = {
        {s.beginRead, "BEGIN DEFERRED"},
        {s.beginWrite, "BEGIN IMMEDIATE"},
        {s.commit, "COMMIT"},
        {s.rollback, "ROLLBACK"},
        {s.hiveRoot, "SELECT id FROM reg_keys WHERE parent = 0 AND folded = ?1"},
        {s.keyAlive, "SELECT 1 FROM reg_keys WHERE id = ?1"},
        {s.findSubkey, "SELECT id FROM reg_keys WHERE parent = ?1 AND folded = ?2"},
        {s.addSubkey, "INSERT INTO reg_keys(parent, name, folded, modified) VALUES(?1, ?2, ?3, ?4)"},
        {s.hasSubkeys, "SELECT 1 FROM reg_keys WHERE parent = ?1 LIMIT 1"},
        {s.parentOf, "SELECT parent FROM reg_keys WHERE id = ?1"},
        {s.removeKeyValues, "DELETE FROM reg_values WHERE key = ?1"},
        {s.removeKey, "DELETE FROM reg_keys WHERE id = ?1"},
        // Subkeys are read in the order of the (parent, folded) index: by offset from the first,
        // or by seeking past the folded name of the one read before.
        {s.subkeyAt, "SELECT name, folded, modified FROM reg_keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2"},
        {s.subkeyAfter,
         "SELECT name, folded, modified FROM reg_keys WHERE parent = ?1 AND folded > ?2 ORDER BY folded LIMIT 1"},
        {s.subkeyFrom,
         "SELECT name, folded, modified FROM reg_keys WHERE parent = ?1 AND folded >= ?2 ORDER BY folded LIMIT 1"},
        {s.valueAt, "SELECT name, type, data FROM reg_values WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2"},
        {s.getValue, "SELECT type, data FROM reg_values WHERE key = ?1 AND folded = ?2"},
        // Replacing a value keeps the name's original case and its place in the enumeration.
        {s.putValue,
         "INSERT INTO reg_values(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
         "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data"},
        {s.removeValue, "DELETE FROM reg_values WHERE key = ?1 AND folded = ?2"},
        {s.touch, "UPDATE reg_keys SET modified = ?2 WHERE id = ?1"},
    };
    for (auto& a : all)
        if (a.stmt.Prepare(db_, a.sql) != SQLITE_OK) return ERROR_CANTOPEN;
    return ERROR_SUCCESS;
}

DWORD RegistryStore::Fail(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: return ERROR_REGISTRY_CORRUPT;
        case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return ERROR_BUSY;
        default: return ERROR_REGISTRY_IO_FAILED;
    }
}

DWORD RegistryStore::Begin(bool write) {
    Use u(write ? st_->beginWrite : st_->beginRead);
    int rc = u.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
}

DWORD RegistryStore::Commit() {
    int rc;
    {
        Use u(st_->commit);
        rc = u.Step();
    }
    if (rc == SQLITE_DONE) return ERROR_SUCCESS;
    // A failed COMMIT may leave the transaction open: end it, so nothing half-done lingers.
    if (!sqlite3_get_autocommit(db_)) Rollback();
    return Fail(rc);
}

void RegistryStore::Rollback() {
    Use u(st_->rollback);
    u.Step();
}

DWORD RegistryStore::HiveRoot(RegistryHive hive, int64_t& id) {
    Use u(st_->hiveRoot);
    u.Text(1, FoldName(RegistryHiveName(hive)));
    int rc = u.Step();
    if (rc == SQLITE_ROW) {
        id = u.ColInt(0);
        return id == 0 ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;  // see FindSubkey
    }
    return rc == SQLITE_DONE ? ERROR_REGISTRY_CORRUPT : Fail(rc);
}

DWORD RegistryStore::KeyAlive(int64_t id) {
    Use u(st_->keyAlive);
    u.Int(1, id);
    int rc = u.Step();
    return rc == SQLITE_ROW ? ERROR_SUCCESS : rc == SQLITE_DONE ? ERROR_KEY_DELETED : Fail(rc);
}

DWORD RegistryStore::FindSubkey(int64_t parent, std::string_view name, int64_t& id) {
    Use u(st_->findSubkey);
    u.Int(1, parent).Text(2, FoldName(name));
    int rc = u.Step();
    if (rc == SQLITE_ROW) {
        // Id 0 is no key's: it is the parent of the hive roots. A row that has it is damage, and
        // the only way a walk down from a root could come back to a key it has passed (every row
        // names one parent, so a cycle reachable from a root must go through the roots' parent).
        // It is refused here, so that no handle, enumeration or walk ever reaches it.
        id = u.ColInt(0);
        return id == 0 ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : Fail(rc);
}

DWORD RegistryStore::AddSubkey(int64_t parent, std::string_view name, int64_t& id) {
    {
        Use u(st_->addSubkey);
        u.Int(1, parent).Text(2, name).Text(3, FoldName(name)).Int(4, NowMs());
        int rc = u.Step();
        if (rc != SQLITE_DONE) return Fail(rc);
    }
    id = sqlite3_last_insert_rowid(db_);
    return Touch(parent);
}

DWORD RegistryStore::HasSubkeys(int64_t id, bool& any) {
    Use u(st_->hasSubkeys);
    u.Int(1, id);
    int rc = u.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(rc);
    any = rc == SQLITE_ROW;
    return ERROR_SUCCESS;
}

DWORD RegistryStore::ParentOf(int64_t id, int64_t& parent) {
    Use u(st_->parentOf);
    u.Int(1, id);
    int rc = u.Step();
    if (rc == SQLITE_ROW) {
        parent = u.ColInt(0);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : Fail(rc);
}

DWORD RegistryStore::RemoveKey(int64_t id) {
    int64_t parent = 0;
    if (DWORD e = ParentOf(id, parent)) return e;
    for (Stmt* s : {&st_->removeKeyValues, &st_->removeKey}) {
        Use u(*s);
        u.Int(1, id);
        int rc = u.Step();
        if (rc != SQLITE_DONE) return Fail(rc);
    }
    return parent ? Touch(parent) : ERROR_SUCCESS;
}

namespace {
void ReadSubkeyRow(const Use& u, std::string& name, std::string& folded, int64_t& modifiedMs) {
    name = u.ColText(0);
    folded = u.ColText(1);
    modifiedMs = u.ColInt(2);
}
}  // namespace

DWORD RegistryStore::SubkeyAt(int64_t key, DWORD index, std::string& name, std::string& folded, int64_t& modifiedMs) {
    Use u(st_->subkeyAt);
    u.Int(1, key).Int(2, index);
    int rc = u.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : Fail(rc);
    ReadSubkeyRow(u, name, folded, modifiedMs);
    return ERROR_SUCCESS;
}

DWORD RegistryStore::SubkeyAfter(int64_t key, std::string_view after, bool inclusive, std::string& name,
                                 std::string& folded, int64_t& modifiedMs) {
    Use u(inclusive ? st_->subkeyFrom : st_->subkeyAfter);
    u.Int(1, key).Text(2, after);
    int rc = u.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : Fail(rc);
    ReadSubkeyRow(u, name, folded, modifiedMs);
    return ERROR_SUCCESS;
}

DWORD RegistryStore::ValueAt(int64_t key, DWORD index, std::string& name, DWORD& type, std::string& data) {
    Use u(st_->valueAt);
    u.Int(1, key).Int(2, index);
    int rc = u.Step();
    if (rc == SQLITE_ROW) {
        name = u.ColText(0);
        type = DWORD(u.ColInt(1));
        data = u.ColBlob(2);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : Fail(rc);
}

DWORD RegistryStore::GetValue(int64_t key, std::string_view name, DWORD& type, std::string& data) {
    Use u(st_->getValue);
    u.Int(1, key).Text(2, FoldName(name));
    int rc = u.Step();
    if (rc == SQLITE_ROW) {
        type = DWORD(u.ColInt(0));
        data = u.ColBlob(1);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : Fail(rc);
}

DWORD RegistryStore::PutValue(int64_t key, std::string_view name, DWORD type, std::string_view data) {
    {
        Use u(st_->putValue);
        u.Int(1, key).Text(2, name).Text(3, FoldName(name)).Int(4, type).Blob(5, data);
        int rc = u.Step();
        if (rc != SQLITE_DONE) return Fail(rc);
    }
    return Touch(key);
}

DWORD RegistryStore::RemoveValue(int64_t key, std::string_view name) {
    {
        Use u(st_->removeValue);
        u.Int(1, key).Text(2, FoldName(name));
        int rc = u.Step();
        if (rc != SQLITE_DONE) return Fail(rc);
    }
    if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
    return Touch(key);
}

DWORD RegistryStore::Touch(int64_t key) {
    Use u(st_->touch);
    u.Int(1, key).Int(2, NowMs());
    int rc = u.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
}

uint64_t RegistryStore::ChangeCounter() {
    // SQLite's data version of the file changes at every commit, this connection's included.
    unsigned int version = 0;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    return (serial_ << 32) | version;
}

}  // namespace w32
