// Small helpers shared by the registry tests: reading and writing values through the API.
#pragma once
#include <sqlite3.h>

#include <string>

#include "w32/windows.h"

namespace regtest {

inline LSTATUS SetBytes(HKEY key, const char* name, DWORD type, const std::string& bytes) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
}

// A string value as the installer writes it: the text and its terminating NUL.
inline LSTATUS SetString(HKEY key, const char* name, const std::string& text) {
    return SetBytes(key, name, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

// The raw bytes of a value (empty and a status other than 0 when it cannot be read).
inline LSTATUS GetBytes(HKEY key, const char* name, std::string& out, DWORD* type = nullptr) {
    DWORD size = 0;
    LSTATUS r = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    out.clear();
    if (r != ERROR_SUCCESS) return r;
    out.resize(size);
    return RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(out.data()), &size);
}

inline std::string GetBytes(HKEY key, const char* name) {
    std::string out;
    GetBytes(key, name, out);
    return out;
}

// Opens a key for reading and writing, creating it when missing; nullptr on failure.
inline HKEY CreateKey(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

inline HKEY OpenKey(HKEY root, const char* path, REGSAM access = KEY_READ) {
    HKEY key = nullptr;
    return RegOpenKeyExA(root, path, 0, access, &key) == ERROR_SUCCESS ? key : nullptr;
}

// SQLite's own check of the store file ("ok" when sound), opened beside any other process.
inline std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

// Runs SQL on the store file through a connection of its own, as another program (or damage)
// would change it; SQLite's error text, or "" when it ran.
inline std::string ExecSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = "cannot open";
    } else {
        sqlite3_busy_timeout(db, 10000);
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) error = message ? message : "failed";
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return error;
}

// Another writer of the store: a connection of its own that holds the write lock (an open
// change, never committed) for as long as it lives, as a process stuck in a change would.
class StoreWriter {
public:
    explicit StoreWriter(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) return;
        sqlite3_busy_timeout(db_, 10000);
        holding_ = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
                   sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreWriter() { Release(); }
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;
    bool Holding() const { return holding_; }
    void Release() {
        if (holding_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        holding_ = false;
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    bool holding_ = false;
};

}  // namespace regtest
