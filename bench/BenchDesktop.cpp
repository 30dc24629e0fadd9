// bench_desktop: what the desktop front end costs, each figure printed as a ratio against a
// baseline measured in the same run, on an X server of the benchmark's own (Xvfb):
//
//   1. the time from starting build/setup to its first window drawn on the display, against the
//      terminal front end (in a pseudo-terminal, to its first dialog shown) and against starting
//      and ending /bin/true;
//      with the resident memory of the process at that moment; on Wayland (weston on the same X
//      server, when it is installed) the same; with --against FILE, the same for another build of
//      setup (an older one), printed as ratios of this build to that one;
//   2. the installation of a large payload (about 100 MB, from BenchPayloads) with the desktop
//      front end against the script front end: the time from the progress dialog shown to the
//      completion prompt, taken from the trace as it is written.
//
// Usage: bench_desktop [--quick] [--reps N] [--keep] [--dir FOLDER] [--against SETUP]
// Every timed step runs --reps times (5 by default, 1 with --quick) and the best time counts.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchPayloads.h"
#include "desktop/Weston.h"
#include "desktop/XDisplay.h"

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A program whose trace goes to a FIFO that is read as it is written: the time each marker was
// first seen, from the spawn.
class TracedRun {
public:
    TracedRun(const std::string& program, const std::vector<std::string>& env, const std::string& fifo,
              std::vector<std::string> markers, bool terminal)
        : markers_(std::move(markers)) {
        ::unlink(fifo.c_str());
        if (::mkfifo(fifo.c_str(), 0600) != 0) std::exit(1);
        fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        start_ = Now();
        struct winsize size = {24, 80, 0, 0};  // the terminal's size from its first moment
        pid_ = terminal ? ::forkpty(&pty_, nullptr, nullptr, &size) : ::fork();
        if (pid_ == 0) {
            if (!terminal) {
                int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            for (const auto& kv : env) ::putenv(const_cast<char*>(kv.c_str()));
            ::setenv("W32_TRACE", fifo.c_str(), 1);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Drained without blocking: a read of the picture must never wait for more of it.
        if (terminal && pty_ >= 0) ::fcntl(pty_, F_SETFL, ::fcntl(pty_, F_GETFL) | O_NONBLOCK);
    }
    ~TracedRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        if (fd_ >= 0) ::close(fd_);
        if (pty_ >= 0) ::close(pty_);
    }
    // Reads until the marker has been seen (or the program ended); its time, or -1.
    double WaitFor(const std::string& marker, double seconds = 600) {
        double deadline = Now() + seconds;
        while (!seen_.count(marker) && Now() < deadline) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {pty_, POLLIN, 0}};
            ::poll(p, pty_ >= 0 ? 2 : 1, 20);
            char buf[65536];
            if (pty_ >= 0)
                while (::read(pty_, buf, sizeof buf) > 0) {
                }  // the terminal's picture, drained so that it never blocks
            ssize_t n;
            while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
                double t = Now() - start_;
                pending_.append(buf, size_t(n));
                for (const auto& m : markers_)
                    if (!seen_.count(m) && pending_.find(m) != std::string::npos) {
                        seen_[m] = t;
                        rss_[m] = RssKb();
                    }
                if (pending_.size() > 4096) pending_.erase(0, pending_.size() - 4096);
            }
            int status;
            if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
        }
        return seen_.count(marker) ? seen_[marker] : -1;
    }
    // The resident memory of the program when the marker was first seen, in KiB (0 if unknown).
    long RssAt(const std::string& marker) { return rss_.count(marker) ? rss_[marker] : 0; }
    int Finish(double seconds = 600) {
        double deadline = Now() + seconds;
        while (pid_ > 0 && Now() < deadline) {
            WaitFor("\x01never", 0.05);
        }
        return pid_ > 0 ? -1 : 0;
    }

private:
    std::vector<std::string> markers_;
    long RssKb() const {
        if (pid_ <= 0) return 0;
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0;
    }
    std::map<std::string, double> seen_;
    std::map<std::string, long> rss_;
    std::string pending_;
    int fd_ = -1, pty_ = -1;
    pid_t pid_ = -1;
    double start_ = 0;
};

double TrueTime() {
    double start = Now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/true", "true", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status;
    ::waitpid(pid, &status, 0);
    return Now() - start;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double MinL(const std::vector<long>& v) { return v.empty() ? 0 : double(*std::min_element(v.begin(), v.end())); }

void Line(const char* what, double value, const char* unit, const char* goal = "") {
    std::printf("  %-58s %10.3f %-4s %s\n", what, value, unit, goal);
}

bool Need(double t, const char* what) {
    if (t >= 0) return true;
    std::fprintf(stderr, "bench_desktop: %s was never seen\n", what);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, keep = false;
    int reps = 0;
    std::string work, against;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") quick = true;
        else if (a == "--keep") keep = true;
        else if (a == "--dir" && i + 1 < argc) work = argv[++i];
        else if (a == "--reps" && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--against" && i + 1 < argc) against = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_desktop [--quick] [--reps N] [--keep] [--dir FOLDER] [--against SETUP]\n");
            return 2;
        }
    }
    if (reps == 0) reps = quick ? 1 : 5;
    if (work.empty()) {
        char tmpl[] = "/tmp/lvbench-desktop-XXXXXX";
        work = ::mkdtemp(tmpl);
    }
    std::filesystem::create_directories(work);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string setup = LV_BUILD_DIR "/setup";
    lvtest::XDisplay x;
    if (!x.Ok()) {
        std::fprintf(stderr, "bench_desktop: Xvfb did not start\n");
        return 1;
    }
    const std::string machine = work + "/machine", fifo = work + "/trace.fifo";
    std::vector<std::string> base = {"W32_MACHINE=" + machine, "W32_SCRIPT=", "W32_FRONTEND=", "WAYLAND_DISPLAY="};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> env = base;
        env.insert(env.end(), more.begin(), more.end());
        return env;
    };
    const std::string drawn = "\"event\": \"drawn\"", shown = "\"state\": \"shown\"";

    std::printf("1. Start to the first window (%d runs each, best time)\n", reps * 2);
    {
        // The first run provisions the machine, as Windows stands ready before any setup runs.
        TracedRun first(setup, with({"DISPLAY=" + x.Name()}), fifo, {drawn}, false);
        Need(first.WaitFor(drawn), "the first window");
    }
    std::unique_ptr<lvtest::Weston> weston;
    if (lvtest::HaveWeston()) {
        weston = std::make_unique<lvtest::Weston>(&x);
        if (!weston->Ok()) weston.reset();
    }
    // One build's figures: best times and the resident memory at that moment.
    struct Figures {
        std::vector<double> desktop, wayland, terminal;
        std::vector<long> desktopRss, waylandRss, terminalRss;
    };
    auto measure = [&](const std::string& program, Figures& f) {
        {
            TracedRun run(program, with({"DISPLAY=" + x.Name()}), fifo, {drawn}, false);
            double t = run.WaitFor(drawn);
            if (Need(t, "the desktop's first window")) f.desktop.push_back(t), f.desktopRss.push_back(run.RssAt(drawn));
        }
        if (weston) {
            std::vector<std::string> env = with({"DISPLAY="});
            for (const auto& kv : weston->Env()) env.push_back(kv);
            TracedRun run(program, env, fifo, {drawn}, false);
            double t = run.WaitFor(drawn, 20);
            if (t >= 0) f.wayland.push_back(t), f.waylandRss.push_back(run.RssAt(drawn));
        }
        {
            TracedRun run(program, with({"W32_FRONTEND=terminal", "TERM=xterm", "DISPLAY="}), fifo, {shown}, true);
            double t = run.WaitFor(shown);
            if (Need(t, "the terminal's first dialog")) f.terminal.push_back(t), f.terminalRss.push_back(run.RssAt(shown));
        }
    };
    Figures now, old;
    std::vector<double> tTrue;
    for (int rep = 0; rep < reps * 2; ++rep) {
        tTrue.push_back(TrueTime());
        measure(setup, now);
        if (!against.empty()) measure(against, old);
    }
    const std::vector<double>& tDesktop = now.desktop;
    const std::vector<double>& tTerminal = now.terminal;
    Line("desktop (X11): spawn to the first window drawn", Min(tDesktop) * 1e3, "ms");
    Line("desktop (X11): resident memory then", MinL(now.desktopRss) / 1024.0, "MiB");
    if (!now.wayland.empty()) {
        Line("desktop (Wayland): spawn to the first window drawn", Min(now.wayland) * 1e3, "ms");
        Line("desktop (Wayland): resident memory then", MinL(now.waylandRss) / 1024.0, "MiB");
    }
    Line("terminal: spawn to the first dialog shown", Min(tTerminal) * 1e3, "ms");
    Line("terminal: resident memory then", MinL(now.terminalRss) / 1024.0, "MiB");
    Line("/bin/true: spawn to its end", Min(tTrue) * 1e3, "ms");
    Line("desktop first window / terminal first dialog", Min(tDesktop) / Min(tTerminal), "x");
    Line("desktop first window / start of a trivial program", Min(tDesktop) / Min(tTrue), "x");
    if (!against.empty()) {
        std::printf("   against %s:\n", against.c_str());
        Line("  its desktop (X11) first window", Min(old.desktop) * 1e3, "ms");
        Line("  its desktop (X11) resident memory", MinL(old.desktopRss) / 1024.0, "MiB");
        Line("  its terminal first dialog", Min(old.terminal) * 1e3, "ms");
        Line("  its terminal resident memory", MinL(old.terminalRss) / 1024.0, "MiB");
        Line("this / that: desktop (X11) first window", Min(now.desktop) / Min(old.desktop), "x");
        Line("this / that: desktop (X11) resident memory", MinL(now.desktopRss) / MinL(old.desktopRss), "x");
        Line("this / that: terminal first dialog", Min(now.terminal) / Min(old.terminal), "x");
        Line("this / that: terminal resident memory", MinL(now.terminalRss) / MinL(old.terminalRss), "x");
    }

    std::printf("\n2. A large install, progress dialog shown to the completion prompt (%d runs each, best time)\n", reps);
    bench::PayloadFile large = bench::WriteLargePayload(work, "large.payload", quick ? 0.2 : 1.0, 1);
    const std::string bigSetup = work + "/setup-large";
    std::string cmd = std::string(LV_BUILD_DIR "/restool set ") + setup + " RCDATA InstallationData " + large.path + " -o " +
                      bigSetup + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "bench_desktop: restool could not make the large installer\n");
        return 1;
    }
    std::filesystem::remove(large.path);
    std::filesystem::remove(large.modulePath);
    const std::string script = work + "/install.script";
    std::ofstream(script) << "expect dialog \"Lumivane Setup\"\nkey Enter\nexpect message \"Installation succesfully terminated\"\nclick no\n";
    const std::string progress = "\"caption\": \"Installation\", \"state\": \"shown\"", prompt = "\"event\": \"message\"";
    std::vector<double> tScript, tDesk;
    for (int rep = 0; rep < reps; ++rep) {
        for (bool desktop : {false, true}) {
            std::filesystem::remove_all(machine);
            std::filesystem::create_directories(machine);
            ::sync();
            std::vector<std::string> env = desktop ? with({"DISPLAY=" + x.Name()}) : with({"W32_SCRIPT=" + script, "DISPLAY="});
            TracedRun run(bigSetup, env, fifo, {drawn, progress, prompt}, false);
            if (desktop) {
                Need(run.WaitFor(drawn), "the welcome window");
                x.Xdotool("key Return");
            }
            double from = run.WaitFor(progress), to = run.WaitFor(prompt);
            Need(from, "the progress dialog");
            Need(to, "the completion prompt");
            if (desktop) {
                x.WaitForWindow("Installation succesfully terminated", nullptr);
                x.Xdotool("key Tab Return");
            }
            run.Finish();
            (desktop ? tDesk : tScript).push_back(to - from);
        }
    }
    char what[128];
    std::snprintf(what, sizeof what, "script: install of %.0f MB of content", double(large.contentBytes) / 1e6);
    Line(what, Min(tScript), "s");
    std::snprintf(what, sizeof what, "desktop: the same install");
    Line(what, Min(tDesk), "s");
    Line("desktop / script", Min(tDesk) / Min(tScript), "x", "(goal <= 1.05)");
    if (!keep) std::filesystem::remove_all(work);
    return 0;
}
