// bench_registry: how the registry scales with the number of subkeys of one key and with the depth
// of a key, each figure printed with the ratio that shows how it grows, and against a baseline
// measured in the same run.
//
//   1. RegEnumKeyExA over every subkey of a key with 10,000, 20,000 and 40,000 subkeys, against a
//      bare SQLite scan of the same rows on a connection of its own; the ratio of each count's time
//      to the 10,000's is the count's ratio (4 for 40,000) when enumeration is linear;
//   2. `reg query KEY /s` and `reg export KEY` over the same keys (the tool as a user runs it);
//   3. `reg query /s`, `reg export` and `reg delete` of a chain of keys 256 and 512 levels deep
//      (the deepest the API makes), and of a chain 20,000 levels deep written straight into the
//      store (as a store from before the depth limit may hold it): time and peak memory.
//
// Usage: bench_registry [--reps N] [--sizes 10000,20000,40000] [--depths 256,512,20000] [--only wide|deep]
// Every timed step runs --reps times (3 by default) and the best time counts. The subkeys are
// written straight into the store in one transaction, so that making them takes no time worth
// mentioning; everything measured goes through the API or the reg tool.
#include <fcntl.h>
#include <sqlite3.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/machine.h"
#include "host/paths.h"
#include "w32/windows.h"

extern char** environ;

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// User and system time of this process: on a machine other jobs share, it suffers far less from
// them than the wall clock does.
double CpuSeconds() {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::vector<long> ParseList(const char* text) {
    std::vector<long> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::stol(item));
    return out;
}

// The store's id of the key made by the API with a name found nowhere else in the store.
int64_t KeyId(sqlite3* db, const std::string& uniqueName) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM reg_keys WHERE folded = ?1", -1, &s, nullptr);
    std::string folded = w32::FoldName(uniqueName);
    sqlite3_bind_text(s, 1, folded.c_str(), -1, SQLITE_TRANSIENT);
    int64_t id = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return id;
}

// Adds rows below `parent`: `count` siblings (wide) or a chain `count` levels deep.
bool AddRows(sqlite3* db, int64_t parent, long count, bool chain) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO reg_keys(parent, name, folded, modified) VALUES(?1, ?2, ?3, 0)", -1, &s, nullptr);
    bool ok = true;
    for (long i = 0; ok && i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, chain ? "L%ld" : "Key%06ld", i);
        std::string folded = w32::FoldName(name);
        sqlite3_bind_int64(s, 1, parent);
        sqlite3_bind_text(s, 2, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, folded.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        if (chain) parent = sqlite3_last_insert_rowid(db);
    }
    sqlite3_finalize(s);
    return sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// Every subkey of `path` (below HKCU) through RegEnumKeyExA; the count, or -1.
long EnumerateApi(const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key)) return -1;
    long n = 0;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof name;
        LSTATUS r = RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r) {
            n = -1;
            break;
        }
        ++n;
    }
    RegCloseKey(key);
    return n;
}

// The same rows read by a bare SQLite query in name order.
long EnumerateBare(const std::string& dbPath, int64_t parent) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, modified FROM reg_keys WHERE parent = ?1 ORDER BY folded", -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, parent);
    long n = 0;
    std::string last;
    while (sqlite3_step(s) == SQLITE_ROW) {
        last = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        ++n;
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

struct Run {
    int status = -1;
    double seconds = 0;
    double cpu = 0;  // user and system time of the reg process
    long maxRssKb = 0;
};

// Runs build/reg with the machine's W32_MACHINE, output thrown away: exit status, time, peak memory.
Run RunReg(const std::string& reg, const std::vector<std::string>& args, const std::string& machine) {
    std::vector<std::string> argv{reg};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env{"W32_MACHINE=" + machine};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "W32_", 4) != 0) env.push_back(*e);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    pid_t pid;
    double start = Now();
    if (posix_spawn(&pid, reg.c_str(), &fa, nullptr, cargv.data(), cenv.data()) == 0) {
        int st = 0;
        struct rusage ru {};
        ::wait4(pid, &st, 0, &ru);
        run.seconds = Now() - start;
        run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        run.maxRssKb = ru.ru_maxrss;
        run.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    }
    posix_spawn_file_actions_destroy(&fa);
    return run;
}

struct Timing {
    double seconds = 1e300, cpu = 1e300;
};

template <typename F>
Timing Best(int reps, F f) {
    Timing best;
    for (int i = 0; i < reps; ++i) {
        double start = Now(), cpuStart = CpuSeconds();
        if (!f()) return Timing{-1, -1};
        best.seconds = std::min(best.seconds, Now() - start);
        best.cpu = std::min(best.cpu, CpuSeconds() - cpuStart);
    }
    return best;
}

Run BestRun(int reps, const std::string& reg, const std::vector<std::string>& args, const std::string& machine) {
    Run best;
    best.seconds = best.cpu = 1e300;
    for (int i = 0; i < reps; ++i) {
        Run r = RunReg(reg, args, machine);
        if (r.status != 0) return r;
        best.cpu = std::min(best.cpu, r.cpu);
        if (r.seconds < best.seconds) {
            double cpu = best.cpu;
            best = r;
            best.cpu = cpu;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 3;
    std::vector<long> sizes{10000, 20000, 40000}, depths{256, 512, 20000};
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--reps" && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sizes" && i + 1 < argc) sizes = ParseList(argv[++i]);
        else if (a == "--depths" && i + 1 < argc) depths = ParseList(argv[++i]);
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_registry [--reps N] [--sizes A,B,..] [--depths A,B,..] [--only wide|deep]\n");
            return 2;
        }
    }
    const std::string reg = std::filesystem::path(argv[0]).parent_path().string() + "/reg";
    char folder[] = "/tmp/bench-registry-XXXXXX";
    if (!::mkdtemp(folder)) return 2;
    const std::string machine = folder;
    ::setenv("W32_MACHINE", machine.c_str(), 1);
    ::unsetenv("W32_TRACE");
    const std::string dbPath = w32::Machine::Get().RegistryPath();
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 10000);
    int failures = 0;

    if (only.empty() || only == "wide") {
        std::printf("Subkeys of one key (best of %d; seconds of CPU, wall clock in brackets)\n", reps);
        std::printf("%8s %18s %6s %9s %8s %7s %18s %6s %18s %6s\n", "subkeys", "RegEnumKeyEx", "ratio", "bare SQL",
                    "api/bare", "us/key", "reg query /s", "ratio", "reg export", "ratio");
        Timing api0;
        Run query0, export0;
        long n0 = 0;
        for (long n : sizes) {
            // Each count on a store of its own, so that the counts before it do not weigh on it.
            sqlite3_close(db);
            w32::Machine::Reset();
            std::error_code gone;
            std::filesystem::remove_all(machine, gone);
            std::filesystem::create_directory(machine, gone);
            w32::Machine::Get();
            sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(db, 10000);
            std::string name = "Wide" + std::to_string(n);
            HKEY key;
            RegCreateKeyExA(HKEY_CURRENT_USER, ("Software\\Bench\\" + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr);
            RegCloseKey(key);
            int64_t id = KeyId(db, name);
            if (id < 0 || !AddRows(db, id, n, false)) {
                std::printf("cannot make %ld subkeys\n", n);
                return 1;
            }
            std::string path = "Software\\Bench\\" + name;
            Timing api = Best(reps, [&] { return EnumerateApi(path) == n; });
            Timing bare = Best(reps, [&] { return EnumerateBare(dbPath, id) == n; });
            Run query = BestRun(reps, reg, {"query", "HKCU\\" + path, "/s"}, machine);
            Run exported = BestRun(reps, reg, {"export", "HKCU\\" + path, machine + "/out.reg", "/y"}, machine);
            if (api.seconds < 0 || query.status || exported.status) ++failures;
            if (!n0) {
                n0 = n;
                api0 = api;
                query0 = query;
                export0 = exported;
            }
            auto cell = [](double cpu, double wall) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%7.3fs (%6.3fs)", cpu, wall);
                return std::string(buf);
            };
            std::printf("%8ld %18s %6.2f %8.4fs %8.1f %7.2f %18s %6.2f %18s %6.2f\n", n, cell(api.cpu, api.seconds).c_str(),
                        api.cpu / api0.cpu, bare.cpu, api.cpu / bare.cpu, api.cpu * 1e6 / double(n),
                        cell(query.cpu, query.seconds).c_str(), query.cpu / query0.cpu,
                        cell(exported.cpu, exported.seconds).c_str(), exported.cpu / export0.cpu);
        }
        if (n0) std::printf("(ratio: the CPU time against that of %ld subkeys; linear when it equals the ratio of the counts)\n\n", n0);
    }

    if (only.empty() || only == "deep") {
        std::printf("A chain of keys (one run each; peak memory of the reg process)\n");
        std::printf("%8s %8s %12s %10s %12s %10s %12s %10s\n", "levels", "made by", "reg query/s", "peak MB",
                    "reg export", "peak MB", "reg delete", "peak MB");
        for (long depth : depths) {
            std::string top = "Deep" + std::to_string(depth);
            bool api = depth <= 512;
            HKEY key;
            if (api) {
                // The API makes every level in one call, as `reg add` does.
                std::string path = "Software\\Bench\\" + top;
                for (long i = 1; i < depth - 2; ++i) path += "\\L" + std::to_string(i);
                if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) {
                    std::printf("%8ld cannot be made through the API\n", depth);
                    ++failures;
                    continue;
                }
                RegCloseKey(key);
            } else {
                RegCreateKeyExA(HKEY_CURRENT_USER, ("Software\\Bench\\" + top).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr);
                RegCloseKey(key);
                if (!AddRows(db, KeyId(db, top), depth - 3, true)) return 1;
            }
            std::string path = "HKCU\\Software\\Bench\\" + top;
            Run query = RunReg(reg, {"query", path, "/s"}, machine);
            Run exported = RunReg(reg, {"export", path, machine + "/deep.reg", "/y"}, machine);
            Run deleted = RunReg(reg, {"delete", path, "/f"}, machine);
            auto cell = [](const Run& r) {
                char buf[64];
                if (r.status) std::snprintf(buf, sizeof buf, "%11s %10s", ("exit " + std::to_string(r.status)).c_str(), "-");
                else std::snprintf(buf, sizeof buf, "%11.3fs %10.1f", r.seconds, double(r.maxRssKb) / 1024);
                return std::string(buf);
            };
            if (query.status || exported.status || deleted.status) ++failures;
            std::printf("%8ld %8s %s %s %s\n", depth, api ? "API" : "SQLite", cell(query).c_str(), cell(exported).c_str(),
                        cell(deleted).c_str());
        }
    }
    sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(machine, ec);
    return failures ? 1 : 0;
}
