// bench_extract: how fast and how lean the installer's extraction is, each figure printed as a
// ratio against a baseline measured in the same run.
//
//   1. a payload of about 100 MB (files of mixed compressibility) extracted by the installer into
//      a throw-away machine, against a bare zlib inflate-and-write loop over the same streams,
//      against tar -xzf and against unzip of the same files;
//   2. 65,535 records of small files, fresh and again over the finished installation (every file
//      skipped), and half and a quarter of that count, to show how the time scales; at the full
//      and the quarter count against tar -xzf and unzip of the same files, and the reruns against
//      tar --skip-old-files and unzip -n; the system calls per new and per skipped file (strace -c,
//      when strace is installed) against those of tar and unzip;
//   3. the peak resident memory (mapped pages included, as /usr/bin/time -v reports it) and the
//      peak anonymous memory of the extraction for payloads of 100 MB and 1 GB and for 65,535
//      small files;
//   4. the time from starting build/setup to its first dialog on screen, against the time to
//      start and end /bin/true;
//   5. files made and renamed as the extraction makes them, recorded as temporaries (removed by
//      the next run after a kill) against plain files;
//   6. the durable install (data and names flushed to the disk) against the same install with
//      every sync turned into a no-op, for the large payload and for 65,535 small files.
//
// Usage: bench_extract [--quick] [--reps N] [--keep] [--dir FOLDER] [--only large|small|memory|start|temporaries|durability]
// Every timed step runs --reps times (5 by default, 1 with --quick) and the best time counts:
// on a shared machine the other processes only ever make a run slower.
// The measured steps run in child processes (the program itself with --child ...).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchPayloads.h"
#include "driver/InstallState.h"
#include "host/machine.h"
#include "host/unnamed_temporaries.h"
#include "payload/ExtractPayload.h"
#include "payload/PayloadReader.h"
#include "payload/Streams.h"
#include "w32/windows.h"
#include "rtl/little_endian.h"

extern char** environ;

namespace {

// CPU seconds (user and system) of this process so far.
double CpuSeconds() {
    struct rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A field of /proc/self/status in KiB.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}

// Samples RssAnon while the extraction runs, keeping the highest value.
class AnonSampler {
public:
    void Start() {
        running_ = true;
        thread_ = std::thread([this] {
            while (running_) {
                peak_ = std::max(peak_.load(), StatusKb("RssAnon"));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    long Stop() {
        running_ = false;
        thread_.join();
        return std::max(peak_.load(), StatusKb("RssAnon"));
    }

private:
    std::atomic<bool> running_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

// The installer's extraction, as the run sequence drives it, over a payload resource.
int ChildInstall(const std::string& module, const std::string& machine, bool sample) {
    ::setenv("W32_MACHINE", machine.c_str(), 1);
    ::unsetenv("W32_TRACE");
    w32::Machine::Get();  // provisioned before the clock starts
    HMODULE data = LoadLibraryExA(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!data) {
        std::fprintf(stderr, "cannot load %s\n", module.c_str());
        return 2;
    }
    AnonSampler sampler;
    if (sample) sampler.Start();
    double start = Now(), cpuStart = CpuSeconds();
    try {
        TResourceStream payload(data, "InstallationData", RT_RCDATA);
        uint16_t count = ReadWord(&payload);
        InstallState.TotalBytes = ReadLong(&payload);
        InstallState.DoneBytes = 0;
        InstallState.TargetDir.clear();
        InstallState.InstallDir = "C:\\Program Files\\Corvandel\\Lumivane\\";
        InstallState.WindowsDir = "C:\\WINDOWS\\";
        InstallState.SystemDir = "C:\\WINDOWS\\system32\\";
        ExtractPayload(&payload, count);
        // As the process would as it ends: the names that wait reach the disk, inside the time.
        if (!w32::CommitWaitingNames()) return 4;
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
        return 3;
    }
    double seconds = Now() - start, cpu = CpuSeconds() - cpuStart;
    long peak = sample ? sampler.Stop() : -1;
    // VmHWM: the peak resident memory of this process image, mapped pages included. It is the
    // figure /usr/bin/time -v shows; the rusage of a spawned child would also carry the peak of
    // the parent it was cloned from.
    std::printf("seconds=%.6f cpu=%.6f peak_anon_kb=%ld hwm_kb=%ld\n", seconds, cpu, peak, StatusKb("VmHWM"));
    return 0;
}

// What recording a temporary file costs: `count` files written as the extraction writes them
// (CreateFileA CREATE_NEW, a small write, CloseHandle, MoveFileExA to the final name), made as
// temporaries (recorded for removal after a kill) or as plain files.
int ChildTemporaries(const std::string& machine, uint32_t count, bool temporary) {
    ::setenv("W32_MACHINE", machine.c_str(), 1);
    ::unsetenv("W32_TRACE");
    w32::Machine::Get();
    CreateDirectoryA("C:\\bench", nullptr);
    const char data[64] = "sixty-four bytes of a small file, as the small payload has them";
    double start = Now(), cpuStart = CpuSeconds();
    for (uint32_t i = 0; i < count; ++i) {
        char temp[64], final[64];
        std::snprintf(temp, sizeof temp, "C:\\bench\\~lv%04X.TMP", i & 0xFFFF);
        std::snprintf(final, sizeof final, "C:\\bench\\f%u.bin", i);
        HANDLE h = CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               temporary ? FILE_ATTRIBUTE_TEMPORARY : FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD done = 0;
        if (h == INVALID_HANDLE_VALUE || !WriteFile(h, data, sizeof data, &done, nullptr) || !CloseHandle(h) ||
            !MoveFileExA(temp, final, 0))
            return 3;
    }
    if (!w32::CommitWaitingNames()) return 4;
    std::printf("seconds=%.6f cpu=%.6f\n", Now() - start, CpuSeconds() - cpuStart);
    return 0;
}

// The limit: the same zlib streams inflated from the mapped payload and written with write(2),
// through an output buffer as large as the installer's copy buffer. With `guarded`, the least
// that the installer's guarantees cost on top of that, with none of its other work: each name is
// tested for existence, each file is made without a name (O_TMPFILE), and a group of up to 4,096
// files is given its names with linkat only when every one of them is written. Directory records
// become folders of OUTDIR named like the record without its brackets.
int ChildBare(const std::string& payloadPath, const std::string& outDir, bool guarded) {
    int fd = ::open(payloadPath.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return 2;
    const uint8_t* p = static_cast<const uint8_t*>(::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0));
    std::vector<uint8_t> out(0xF000);
    struct Waiting {
        int fd, dirfd;
        std::string name;
    };
    std::vector<Waiting> waiting;
    std::vector<int> folders;
    auto nameWaiting = [&]() {
        for (const Waiting& w : waiting) {
            char proc[40];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", w.fd);
            if (::linkat(w.fd, "", w.dirfd, w.name.c_str(), AT_EMPTY_PATH) != 0 &&
                ::linkat(AT_FDCWD, proc, w.dirfd, w.name.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return false;
            ::close(w.fd);
        }
        waiting.clear();
        return true;
    };
    double start = Now(), cpuStart = CpuSeconds();
    uint32_t count = le::Get16(p);
    size_t at = 6;
    std::string folder = outDir;
    int dirfd = -1;
    for (uint32_t r = 0; r < count; ++r) {
        uint16_t type = le::Get16(p + at);
        at += 2;
        if (type != 1 && type != 2) continue;
        std::string name(reinterpret_cast<const char*>(p + at + 1), p[at]);
        at += 1 + name.size();
        if (type == 1) {
            std::string plain = name.substr(1, name.size() - 2);
            folder = outDir + "/" + plain;
            ::mkdir(folder.c_str(), 0755);
            if (guarded) folders.push_back(dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            continue;
        }
        uint32_t size = le::Get32(p + at), compressed = le::Get32(p + at + 4);
        at += 8;
        int ofd;
        if (guarded) {
            if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                at += compressed;
                continue;
            }
            ofd = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        } else {
            ofd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (ofd < 0) return 3;
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(p + at);
        z.avail_in = compressed;
        uint32_t done = 0;
        int rc = Z_OK;
        while (done < size && rc == Z_OK) {
            z.next_out = out.data();
            z.avail_out = uInt(std::min<size_t>(out.size(), size - done));
            rc = inflate(&z, Z_NO_FLUSH);
            size_t n = z.next_out - out.data();
            if (::write(ofd, out.data(), n) != ssize_t(n)) return 4;
            done += uint32_t(n);
        }
        inflateEnd(&z);
        if (done != size) return 5;
        at += compressed;
        if (!guarded) {
            ::close(ofd);
            continue;
        }
        waiting.push_back({ofd, dirfd, name});
        if (waiting.size() == 4096 && !nameWaiting()) return 6;
    }
    if (!nameWaiting()) return 6;
    for (int f : folders) ::close(f);
    std::printf("seconds=%.6f cpu=%.6f\n", Now() - start, CpuSeconds() - cpuStart);
    return 0;
}

// Runs the program itself (or another) and returns its standard output; exits on failure.
// cpu receives the CPU seconds of the child and of the children it waited for.
std::string Run(const std::vector<std::string>& argv, double* cpu = nullptr) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(pipefd[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (cpu)
        *cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", args[0], status);
        std::exit(1);
    }
    return out;
}

double Field(const std::string& out, const std::string& key) {
    size_t at = out.find(key + "=");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + key.size() + 1);
}

std::string Self() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? size_t(n) : 0);
}

void Fresh(const std::string& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);  // a machine folder must be the user's alone, whatever the umask
    ::sync();  // start every measured run with no writeback of the previous one pending
}

double Min(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Install {
    double seconds;
    double cpu;
    double peakAnonKb;
    double hwmKb;  // peak resident memory of the child, mapped pages included
};

Install RunInstall(const bench::PayloadFile& p, const std::string& machine, bool sample) {
    std::vector<std::string> argv = {Self(), "--child", "install", p.modulePath, machine};
    if (sample) argv.push_back("--sample");
    std::string out = Run(argv);
    return {Field(out, "seconds"), Field(out, "cpu"), Field(out, "peak_anon_kb"), Field(out, "hwm_kb")};
}

// Wall and CPU time of another program's whole run.
struct Timed {
    double seconds;
    double cpu;
};
Timed TimeProgram(const std::vector<std::string>& argv) {
    double start = Now(), cpu = 0;
    Run(argv, &cpu);
    return {Now() - start, cpu};
}

// The system calls a program makes, counted by strace -c -f (its children included): all of
// them, and apart the durability syncs among them.
struct Calls {
    double all = 0;
    double syncs = 0;
};
Calls CountCalls(const std::vector<std::string>& argv, const std::string& report) {
    std::vector<std::string> traced = {"strace", "-f", "-c", "-o", report};
    traced.insert(traced.end(), argv.begin(), argv.end());
    Run(traced);
    Calls calls;
    std::ifstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        // "% time  seconds  usecs/call  calls  [errors]  syscall"; the total line is left out.
        if (f.size() < 5 || !std::isdigit((unsigned char)f[0][0]) || f.back() == "total") continue;
        double n = std::atof(f[3].c_str());
        const std::string& name = f.back();
        calls.all += n;
        if (name == "fsync" || name == "fdatasync" || name == "sync_file_range" || name == "syncfs" || name == "sync")
            calls.syncs += n;
    }
    return calls;
}

bool HaveProgram(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Starts program with the environment additions, its trace going to a FIFO that is read as it
// is written; returns the seconds from the spawn to the first trace line holding marker (or to
// the program's end when marker is empty). Exits when the program fails or never shows it.
double TimeToTraceLine(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& fifo, const std::string& marker) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.push_back(*e);
    for (const auto& e : env) envStrings.push_back(e);
    std::vector<char*> envp, args;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fd = -1;
    if (!marker.empty()) {
        ::unlink(fifo.c_str());
        if (::mkfifo(fifo.c_str(), 0600) != 0) std::exit(1);
        fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    double start = Now();
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    double seen = -1;
    if (fd >= 0) {
        // Read until the writer closes (the program ended) so that it never blocks on a full pipe.
        std::string pending;
        bool opened = false;
        char buf[65536];
        for (;;) {
            struct pollfd p = {fd, POLLIN, 0};
            ::poll(&p, 1, 20);
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                opened = true;
                if (seen < 0) {
                    pending.append(buf, size_t(n));
                    if (pending.find(marker) != std::string::npos) seen = Now() - start;
                    else if (pending.size() > marker.size()) pending.erase(0, pending.size() - marker.size());
                }
                continue;
            }
            int status;
            if (n == 0 && opened) break;  // every writer gone
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                if (!opened) break;
            }
        }
        ::close(fd);
    }
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (marker.empty()) seen = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || seen < 0) {
        std::fprintf(stderr, "%s failed or showed no \"%s\" (status %d)\n", args[0], marker.c_str(), status);
        std::exit(1);
    }
    return seen;
}

void Line(const char* what, double value, const char* unit, const char* goal = "") {
    std::printf("  %-64s %10.3f %-6s %s\n", what, value, unit, goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--child") {
        std::string mode = argv[2];
        if (mode == "install") return ChildInstall(argv[3], argv[4], argc > 5 && std::string(argv[5]) == "--sample");
        if (mode == "bare") return ChildBare(argv[3], argv[4], false);
        if (mode == "guarded") return ChildBare(argv[3], argv[4], true);
        if (mode == "temporaries" && argc == 6)
            return ChildTemporaries(argv[3], uint32_t(std::atoi(argv[4])), std::string(argv[5]) == "temporary");
        return 2;
    }
    // For profiling one step by hand: writes the small-files payload and its module into FOLDER.
    //   bench_extract --make-small RECORDS FOLDER, then bench_extract --child install MODULE MACHINE
    if (argc == 4 && std::string(argv[1]) == "--make-small") {
        bench::PayloadFile p = bench::WriteSmallFilesPayload(argv[3], "small.payload", uint32_t(std::atoi(argv[2])));
        std::printf("%s\n", p.modulePath.c_str());
        return 0;
    }
    bool quick = false, keep = false;
    int reps = 0;
    std::string work, only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") quick = true;
        else if (a == "--keep") keep = true;
        else if (a == "--dir" && i + 1 < argc) work = argv[++i];
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else if (a == "--reps" && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_extract [--quick] [--reps N] [--keep] [--dir FOLDER] [--only large|small|memory|start|temporaries|durability]\n");
            return 2;
        }
    }
    if (work.empty()) {
        char tmpl[] = "/tmp/lvbench-XXXXXX";
        work = ::mkdtemp(tmpl);
    }
    std::filesystem::create_directories(work);
    if (reps == 0) reps = quick ? 1 : 5;
    const double scale = quick ? 0.2 : 1.0;
    const uint32_t manyRecords = quick ? 8191 : 65535;
    const uint32_t halfRecords = manyRecords / 2;
    const uint32_t quarterRecords = manyRecords / 4;
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    std::printf("bench_extract: work folder %s%s\n", work.c_str(), quick ? " (quick run: small sizes)" : "");
    auto wanted = [&](const char* section) { return only.empty() || only == section; };
    bench::PayloadFile large;
    if (wanted("large") || wanted("memory") || wanted("durability")) {
        double t0 = Now();
        large = bench::WriteLargePayload(work, "large.payload", scale, 1);
        std::printf("payload of %.1f MB (%.1f MB of file content), %u files, built in %.1f s\n",
                    double(large.payloadBytes) / 1e6, double(large.contentBytes) / 1e6, large.files, Now() - t0);
    }

    // 1. Large payload: installer, bare loop, tar -xzf.
    if (wanted("large")) {
    std::vector<double> tInstall, tBare, tTar, tZip, cInstall, cBare, cTar, cZip;
    std::string tarball = work + "/large.tar.gz", zipfile = work + "/large.zip";
    const bool zip = HaveProgram("zip") && HaveProgram("unzip");
    if (!zip) std::printf("zip or unzip is not installed: the unzip comparison is left out\n");
    for (int rep = 0; rep < reps; ++rep) {
        Fresh(work + "/machine");
        Install install = RunInstall(large, work + "/machine", false);
        tInstall.push_back(install.seconds);
        cInstall.push_back(install.cpu);
        Fresh(work + "/bare");
        std::string bare = Run({Self(), "--child", "bare", large.path, work + "/bare"});
        tBare.push_back(Field(bare, "seconds"));
        cBare.push_back(Field(bare, "cpu"));
        if (rep == 0) Run({"tar", "-czf", tarball, "-C", work + "/bare", "."});
        Fresh(work + "/tar");
        double start = Now(), cpu = 0;
        Run({"tar", "-xzf", tarball, "-C", work + "/tar"}, &cpu);
        tTar.push_back(Now() - start);
        cTar.push_back(cpu);
        if (zip) {
            // At zip's default level, as a user would make it.
            if (rep == 0) Run({"sh", "-c", "cd \"$0\" && zip -q -r \"$1\" .", work + "/bare", zipfile});
            Fresh(work + "/unzip");
            start = Now();
            Run({"unzip", "-q", zipfile, "-d", work + "/unzip"}, &cpu);
            tZip.push_back(Now() - start);
            cZip.push_back(cpu);
        }
    }
    std::filesystem::remove_all(work + "/unzip");
    std::filesystem::remove_all(work + "/tar");
    std::filesystem::remove_all(work + "/bare");
    std::printf("\n1. Large payload (%d run%s each, best time)\n", reps, reps > 1 ? "s" : "");
    Line("installer extraction", Min(tInstall), "s");
    Line("bare zlib inflate + write loop", Min(tBare), "s");
    Line("tar -xzf", Min(tTar), "s");
    Line("installer / bare loop", Min(tInstall) / Min(tBare), "x", "(goal <= 1.10)");
    if (zip) Line("unzip (zip -r at the default level)", Min(tZip), "s");
    Line("installer / tar -xzf", Min(tInstall) / Min(tTar), "x", "(goal < 1.00)");
    if (zip) Line("installer / unzip", Min(tInstall) / Min(tZip), "x");
    Line("installer / bare loop, medians", Median(tInstall) / Median(tBare), "x");
    Line("installer CPU time", Min(cInstall), "s");
    Line("bare loop CPU time", Min(cBare), "s");
    Line("tar -xzf CPU time (tar and gzip)", Min(cTar), "s");
    Line("installer / bare loop, CPU time", Min(cInstall) / Min(cBare), "x", "(goal <= 1.10)");
    Line("installer / tar -xzf, CPU time", Min(cInstall) / Min(cTar), "x", "(goal < 1.00)");
    if (zip) Line("unzip CPU time", Min(cZip), "s");
    if (zip) Line("installer / unzip, CPU time", Min(cInstall) / Min(cZip), "x");
    Line("installer throughput", double(large.contentBytes) / 1e6 / Min(tInstall), "MB/s");
    }

    // 2. Many small files, fresh and skipped, at three counts; tar and unzip at two of them.
    if (wanted("small")) {
    std::printf("\n2. Small files (%d run%s each, best time)\n", reps, reps > 1 ? "s" : "");
    const bool zip = HaveProgram("zip") && HaveProgram("unzip");
    if (!zip) std::printf("zip or unzip is not installed: the unzip comparison is left out\n");
    std::map<uint32_t, std::pair<double, double>> small, smallCpu;
    for (uint32_t records : {quarterRecords, halfRecords, manyRecords}) {
        bench::PayloadFile p = bench::WriteSmallFilesPayload(work, "small" + std::to_string(records) + ".payload", records);
        const bool compare = records != halfRecords;
        const std::string machine = work + "/machine", tarOut = work + "/tar", zipOut = work + "/unzip";
        const std::string tarball = work + "/small.tar.gz", zipfile = work + "/small.zip";
        std::vector<double> fresh, skipped, freshCpu, skippedCpu, bare, bareCpu;
        std::vector<Timed> plainLoop, guardedLoop;
        std::vector<Timed> tarFresh, tarSkip, zipFresh, zipSkip;
        for (int rep = 0; rep < reps; ++rep) {
            Fresh(machine);
            Install first = RunInstall(p, machine, false);
            Install again = RunInstall(p, machine, false);
            fresh.push_back(first.seconds);
            freshCpu.push_back(first.cpu);
            skipped.push_back(again.seconds);
            skippedCpu.push_back(again.cpu);
            if (!compare) continue;
            // Like with like: tar and unzip make nothing durable, so the installer runs once more
            // with every sync turned into a no-op (the machine's no-sync fault).
            Fresh(machine);
            std::ofstream(machine + "/profile.ini") << "fault = no-sync\n";
            Install noSync = RunInstall(p, machine, false);
            bare.push_back(noSync.seconds);
            bareCpu.push_back(noSync.cpu);
            // The same files as the installer wrote them, archived once by each tool.
            if (rep == 0) {
                std::filesystem::remove(tarball);
                std::filesystem::remove(zipfile);
                Run({"tar", "-czf", tarball, "-C", machine + "/drive_c", "."});
                if (zip) Run({"sh", "-c", "cd \"$0\" && zip -q -r \"$1\" .", machine + "/drive_c", zipfile});
            }
            // What any one-threaded extraction of these streams costs: the bare loop, and the bare
            // loop with the least that the installer's guarantees cost.
            for (bool guarded : {false, true}) {
                Fresh(work + "/bare");
                std::string out = Run({Self(), "--child", guarded ? "guarded" : "bare", p.path, work + "/bare"});
                (guarded ? guardedLoop : plainLoop).push_back({Field(out, "seconds"), Field(out, "cpu")});
            }
            Fresh(tarOut);
            tarFresh.push_back(TimeProgram({"tar", "-xzf", tarball, "-C", tarOut}));
            tarSkip.push_back(TimeProgram({"tar", "--skip-old-files", "-xzf", tarball, "-C", tarOut}));
            if (zip) {
                Fresh(zipOut);
                zipFresh.push_back(TimeProgram({"unzip", "-q", zipfile, "-d", zipOut}));
                zipSkip.push_back(TimeProgram({"unzip", "-n", "-q", zipfile, "-d", zipOut}));
            }
        }
        small[records] = {Min(fresh), Min(skipped)};
        smallCpu[records] = {Min(freshCpu), Min(skippedCpu)};
        char what[96];
        std::snprintf(what, sizeof what, "%u records, fresh (us per record)", records);
        Line(what, Min(fresh) * 1e6 / records, "us");
        std::snprintf(what, sizeof what, "%u records, all skipped (us per record)", records);
        Line(what, Min(skipped) * 1e6 / records, "us");
        if (!compare) continue;
        auto best = [](const std::vector<Timed>& v, bool cpu) {
            std::vector<double> t;
            for (const Timed& x : v) t.push_back(cpu ? x.cpu : x.seconds);
            return Min(t);
        };
        struct Against {
            const char* name;
            const std::vector<Timed>& runs;
            double installer, installerCpu;
        };
        std::vector<Against> against = {{"tar -xzf", tarFresh, Min(fresh), Min(freshCpu)},
                                        {"tar --skip-old-files -xzf (rerun)", tarSkip, Min(skipped), Min(skippedCpu)}};
        if (zip) {
            against.push_back({"unzip", zipFresh, Min(fresh), Min(freshCpu)});
            against.push_back({"unzip -n (rerun)", zipSkip, Min(skipped), Min(skippedCpu)});
        }
        std::snprintf(what, sizeof what, "%u records, fresh without syncs (us per record)", records);
        Line(what, Min(bare) * 1e6 / records, "us");
        for (const auto* loop : {&plainLoop, &guardedLoop}) {
            const char* name = loop == &plainLoop ? "bare loop" : "bare loop with existence test, unnamed files, links";
            std::snprintf(what, sizeof what, "%u records: %s / tar -xzf", records, name);
            Line(what, best(*loop, false) / best(tarFresh, false), "x", "(what one thread can reach)");
            std::snprintf(what, sizeof what, "%u records: %s / tar -xzf, CPU time", records, name);
            Line(what, best(*loop, true) / best(tarFresh, true), "x");
        }
        std::snprintf(what, sizeof what, "%u records: installer without syncs / bare loop with guarantees", records);
        Line(what, Min(bare) / best(guardedLoop, false), "x", "(goal <= 1.15: the platform's and the installer's own part)");
        std::vector<Against> againstBare = {{"tar -xzf", tarFresh, Min(bare), Min(bareCpu)}};
        if (zip) againstBare.push_back({"unzip", zipFresh, Min(bare), Min(bareCpu)});
        for (const Against& x : againstBare) {
            std::snprintf(what, sizeof what, "%u records: installer without syncs / %s", records, x.name);
            Line(what, x.installer / best(x.runs, false), "x", "(goal <= 1.00)");
            std::snprintf(what, sizeof what, "%u records: installer without syncs / %s, CPU time", records, x.name);
            Line(what, x.installerCpu / best(x.runs, true), "x");
        }
        for (const Against& x : against) {
            std::snprintf(what, sizeof what, "%u records: %s (us per record)", records, x.name);
            Line(what, best(x.runs, false) * 1e6 / records, "us");
            std::snprintf(what, sizeof what, "%u records: installer / %s", records, x.name);
            Line(what, x.installer / best(x.runs, false), "x", "(goal <= 1.00)");
            std::snprintf(what, sizeof what, "%u records: installer / %s, CPU time", records, x.name);
            Line(what, x.installerCpu / best(x.runs, true), "x");
        }
    }
    std::filesystem::remove_all(work + "/tar");
    std::filesystem::remove_all(work + "/bare");
    std::filesystem::remove_all(work + "/unzip");
    // Linear: the time follows the record count (2.0 from half to full, 4.0 from quarter to full).
    struct Step { uint32_t from, to; };
    for (Step st : {Step{quarterRecords, halfRecords}, Step{halfRecords, manyRecords}, Step{quarterRecords, manyRecords}}) {
        char what[96], goal[48];
        double records = double(st.to) / st.from;
        std::snprintf(goal, sizeof goal, "(linear: about %.2f)", records);
        std::snprintf(what, sizeof what, "fresh: time ratio %u / %u records", st.to, st.from);
        Line(what, small[st.to].first / small[st.from].first, "x", goal);
        std::snprintf(what, sizeof what, "skipped: time ratio %u / %u records", st.to, st.from);
        Line(what, small[st.to].second / small[st.from].second, "x", goal);
        std::snprintf(what, sizeof what, "fresh: CPU time ratio %u / %u records", st.to, st.from);
        Line(what, smallCpu[st.to].first / smallCpu[st.from].first, "x", goal);
        std::snprintf(what, sizeof what, "skipped: CPU time ratio %u / %u records", st.to, st.from);
        Line(what, smallCpu[st.to].second / smallCpu[st.from].second, "x", goal);
    }

    // System calls per file: the difference between two counts of records, so that what a run
    // costs once (start, machine, archive headers) drops out.
    if (!HaveProgram("strace")) {
        std::printf("strace is not installed: the system calls are not counted\n");
    } else {
        const uint32_t counts[2] = {quick ? 1023u : 4095u, quarterRecords};
        struct Tool {
            const char* name;
            Calls fresh[2] = {}, skipped[2] = {};
        };
        Tool installer{"installer"}, tar{"tar -xzf / --skip-old-files"}, unzip{"unzip / unzip -n"};
        uint32_t files[2];
        for (int i = 0; i < 2; ++i) {
            bench::PayloadFile p = bench::WriteSmallFilesPayload(work, "calls" + std::to_string(i) + ".payload", counts[i]);
            files[i] = p.files;
            const std::string machine = work + "/machine", report = work + "/strace.txt";
            Fresh(machine);
            installer.fresh[i] = CountCalls({Self(), "--child", "install", p.modulePath, machine}, report);
            installer.skipped[i] = CountCalls({Self(), "--child", "install", p.modulePath, machine}, report);
            const std::string tarball = work + "/calls.tar.gz", zipfile = work + "/calls.zip";
            std::filesystem::remove(tarball);
            std::filesystem::remove(zipfile);
            Run({"tar", "-czf", tarball, "-C", machine + "/drive_c", "."});
            Fresh(work + "/tar");
            tar.fresh[i] = CountCalls({"tar", "-xzf", tarball, "-C", work + "/tar"}, report);
            tar.skipped[i] = CountCalls({"tar", "--skip-old-files", "-xzf", tarball, "-C", work + "/tar"}, report);
            if (zip) {
                Run({"sh", "-c", "cd \"$0\" && zip -q -r \"$1\" .", machine + "/drive_c", zipfile});
                Fresh(work + "/unzip");
                unzip.fresh[i] = CountCalls({"unzip", "-q", zipfile, "-d", work + "/unzip"}, report);
                unzip.skipped[i] = CountCalls({"unzip", "-n", "-q", zipfile, "-d", work + "/unzip"}, report);
            }
        }
        std::filesystem::remove_all(work + "/tar");
        std::filesystem::remove_all(work + "/unzip");
        const double newFiles = double(files[1] - files[0]);
        auto per = [&](const Calls* c, bool syncs) { return ((syncs ? c[1].syncs : c[1].all - c[1].syncs) - (syncs ? c[0].syncs : c[0].all - c[0].syncs)) / newFiles; };
        std::printf("  system calls per file (strace -c -f, %u against %u records; syncs apart)\n", counts[1], counts[0]);
        std::vector<const Tool*> tools = {&installer, &tar};
        if (zip) tools.push_back(&unzip);
        for (const Tool* t : tools) {
            char what[96];
            std::snprintf(what, sizeof what, "%s: per new file, without syncs", t->name);
            Line(what, per(t->fresh, false), "calls", t == &installer ? "(goal <= 8)" : "");
            std::snprintf(what, sizeof what, "%s: per skipped file, without syncs", t->name);
            Line(what, per(t->skipped, false), "calls", t == &installer ? "(goal <= 2)" : "");
            std::snprintf(what, sizeof what, "%s: syncs per new file", t->name);
            Line(what, per(t->fresh, true), "calls");
        }
        for (const Tool* t : {&tar, zip ? &unzip : nullptr}) {
            if (!t) continue;
            char what[96];
            std::snprintf(what, sizeof what, "installer / %s, calls per new file", t->name);
            Line(what, per(installer.fresh, false) / per(t->fresh, false), "x");
            std::snprintf(what, sizeof what, "installer / %s, calls per skipped file", t->name);
            Line(what, per(installer.skipped, false) / per(t->skipped, false), "x");
        }
    }
    }

    // 3. Peak memory at 100 MB and 1 GB, and for many small files.
    if (wanted("memory")) {
    std::printf("\n3. Peak memory of the extraction (child process: peak resident VmHWM, as /usr/bin/time -v\n"
                "   reports it, mapped pages included; RssAnon sampled every 2 ms)\n");
    Fresh(work + "/machine");
    Install m100 = RunInstall(large, work + "/machine", true);
    std::filesystem::remove_all(work + "/machine");
    int copies = 10;
    bench::PayloadFile huge = bench::WriteLargePayload(work, "huge.payload", scale, copies);
    std::filesystem::remove(huge.path);  // the module holds the same bytes
    Fresh(work + "/machine");
    Install m1000 = RunInstall(huge, work + "/machine", true);
    std::filesystem::remove(huge.modulePath);
    bench::PayloadFile many = bench::WriteSmallFilesPayload(work, "memory-small.payload", manyRecords);
    Fresh(work + "/machine");
    Install mSmall = RunInstall(many, work + "/machine", true);
    std::filesystem::remove_all(work + "/machine");
    char what[96];
    std::snprintf(what, sizeof what, "peak resident, %.0f MB payload", double(large.payloadBytes) / 1e6);
    Line(what, m100.hwmKb / 1024, "MiB", "(goal < 16)");
    std::snprintf(what, sizeof what, "peak resident, %.0f MB payload", double(huge.payloadBytes) / 1e6);
    Line(what, m1000.hwmKb / 1024, "MiB", "(goal < 16)");
    Line("peak resident ratio, large / small payload", m1000.hwmKb / m100.hwmKb, "x", "(flat: about 1.0)");
    std::snprintf(what, sizeof what, "peak RssAnon, %.0f MB payload", double(large.payloadBytes) / 1e6);
    Line(what, m100.peakAnonKb / 1024, "MiB");
    std::snprintf(what, sizeof what, "peak RssAnon, %.0f MB payload", double(huge.payloadBytes) / 1e6);
    Line(what, m1000.peakAnonKb / 1024, "MiB");
    std::snprintf(what, sizeof what, "peak resident, %u small files", many.files);
    Line(what, mSmall.hwmKb / 1024, "MiB", "(goal < 24)");
    std::snprintf(what, sizeof what, "peak RssAnon, %u small files", many.files);
    Line(what, mSmall.peakAnonKb / 1024, "MiB");
    Line("extraction throughput, large payload", double(huge.contentBytes) / 1e6 / m1000.seconds, "MB/s");
    }

    // 4. Start to the first dialog drawn.
    if (wanted("start")) {
    std::string setup = std::filesystem::path(Self()).parent_path() / "setup";
    std::printf("\n4. Start to the first dialog (%d runs each, best time)\n", reps * 2);
    if (::access(setup.c_str(), X_OK) != 0) {
        std::printf("  no %s: build it (make setup) to measure this\n", setup.c_str());
    } else {
        std::string script = work + "/cancel.script";
        std::ofstream(script) << "expect dialog \"Lumivane Setup\"\nclick cancel\n";
        const std::string machine = work + "/start-machine";
        Fresh(machine);
        std::vector<std::string> env = {"W32_MACHINE=" + machine, "W32_SCRIPT=" + script,
                                        "W32_TRACE=" + work + "/trace.fifo"};
        // The first run provisions the machine, as Windows stands ready before any setup runs.
        TimeToTraceLine({setup}, env, work + "/trace.fifo", "\"state\": \"shown\"");
        std::vector<double> tSetup, tTrue;
        for (int rep = 0; rep < reps * 2; ++rep) {
            tTrue.push_back(TimeToTraceLine({"/bin/true"}, {}, "", ""));
            tSetup.push_back(TimeToTraceLine({setup}, env, work + "/trace.fifo", "\"state\": \"shown\""));
        }
        Line("build/setup: spawn to the first window shown", Min(tSetup) * 1e3, "ms");
        Line("/bin/true: spawn to its end", Min(tTrue) * 1e3, "ms");
        Line("first dialog / start of a trivial program", Min(tSetup) / Min(tTrue), "x");
        Line("build/setup: median", Median(tSetup) * 1e3, "ms");
    }
    }

    // 5. What recording temporary files (for their removal after a kill) costs per file.
    if (wanted("temporaries")) {
    std::printf("\n5. Temporary files recorded for removal after a kill (%d runs each, best time)\n", reps);
    std::vector<double> plain, recorded, plainCpu, recordedCpu;
    const std::string count = std::to_string(manyRecords);
    for (int rep = 0; rep < reps; ++rep) {
        for (bool temporary : {false, true}) {
            Fresh(work + "/temp-machine");
            std::string out = Run({Self(), "--child", "temporaries", work + "/temp-machine", count, temporary ? "temporary" : "plain"});
            (temporary ? recorded : plain).push_back(Field(out, "seconds"));
            (temporary ? recordedCpu : plainCpu).push_back(Field(out, "cpu"));
        }
    }
    char what[96];
    std::snprintf(what, sizeof what, "%s files made and renamed, plain (us per file)", count.c_str());
    Line(what, Min(plain) * 1e6 / manyRecords, "us");
    std::snprintf(what, sizeof what, "%s files made and renamed, temporary (us per file)", count.c_str());
    Line(what, Min(recorded) * 1e6 / manyRecords, "us");
    Line("temporary / plain: time", Min(recorded) / Min(plain), "x");
    Line("temporary / plain: CPU time", Min(recordedCpu) / Min(plainCpu), "x");
    }

    // 6. What making the installed files durable costs: the same installs with the machine's
    // "no-sync" fault (every sync returns at once) as the baseline.
    if (wanted("durability")) {
    std::printf("\n6. Durable installs against the same without syncs (%d runs each, best time)\n", reps);
    bench::PayloadFile many = bench::WriteSmallFilesPayload(work, "durable-small.payload", manyRecords);
    struct Case {
        const char* what;
        const bench::PayloadFile* payload;
        const char* goal;
    };
    for (const Case& c : {Case{"large payload", &large, "(goal <= 1.15)"}, Case{"small files", &many, "(goal <= 1.30)"}}) {
        std::vector<double> durable, bare, durableCpu, bareCpu;
        for (int rep = 0; rep < reps; ++rep) {
            for (bool syncs : {false, true}) {
                Fresh(work + "/machine");
                if (!syncs) {
                    std::ofstream profile(work + "/machine/profile.ini");
                    profile << "fault = no-sync\n";
                }
                Install run = RunInstall(*c.payload, work + "/machine", false);
                (syncs ? durable : bare).push_back(run.seconds);
                (syncs ? durableCpu : bareCpu).push_back(run.cpu);
            }
        }
        char what[96];
        std::snprintf(what, sizeof what, "%s, durable", c.what);
        Line(what, Min(durable), "s");
        std::snprintf(what, sizeof what, "%s, without syncs", c.what);
        Line(what, Min(bare), "s");
        std::snprintf(what, sizeof what, "%s: durable / without syncs", c.what);
        Line(what, Min(durable) / Min(bare), "x", c.goal);
        // A sync waits for the disk without using the processor: the CPU ratio shows the work
        // the durable install adds, apart from that waiting and from other users' load.
        std::snprintf(what, sizeof what, "%s: durable / without syncs, CPU time", c.what);
        Line(what, Min(durableCpu) / Min(bareCpu), "x");
    }
    }

    if (!keep) std::filesystem::remove_all(work);
    return 0;
}
