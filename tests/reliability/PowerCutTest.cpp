// Power cuts: the machine's "power-cut" fault puts the disk back to what was durable just before
// the Nth sync or host call of an install, or at its very end, and kills the run
// (platform/src/host/host_powercut.h). After each cut: no file under a final name differs from
// the payload, the registry store passes SQLite's own check, a second run completes the install,
// and no temporary file or list of temporaries is left anywhere in the machine folder. A cut at the
// end of a finished install loses nothing of it.
//
// Two payloads: the shipped one (a cut at every sync point) and a 60-file payload built here (cuts
// at seeded random host calls and sync points: LV_TRIALS of them from LV_SEED; the suite runs a
// few, scripts/reliability/run-trials.sh 200).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

#include "InstallChecks.h"
#include "Mounts.h"
#include "PayloadWriter.h"
#include "host/machine.h"
#include "registry/RegistryHelpers.h"

using namespace lvtest;

namespace {

// An installer and the files its payload puts in place.
struct TrialPayload {
    struct File {
        std::string kind;  // "install", "bitmaps", "system" or "windows"
        std::string name, content;
    };
    std::string program = LV_BUILD_DIR "/setup";
    std::vector<File> files;
};

const TrialPayload& Shipped() {
    static const TrialPayload p = [] {
        TrialPayload s;
        for (const auto& f : kShippedFiles) s.files.push_back({f.folder, f.name, ContentOf(f.name)});
        return s;
    }();
    return p;
}

// A payload over the four folders, from a fixed seed: small text and random bytes of up to
// `smallest` bytes, every 13th file of 100 to 300 KB when `large` (cuts land inside their writes),
// one empty file and two programs; written into an installer of its own.
TrialPayload MakeTrialPayload(const char* tag, uint64_t seed, const int (&counts)[4], size_t smallest, bool large) {
    TrialPayload s;
    static const std::string dir = [] {
        char tmpl[] = "/tmp/lvpowercut-XXXXXX";
        return std::string(::mkdtemp(tmpl));
    }();
    // Registered once the folder's name is made, so it runs before that name is destroyed.
    static const bool removedAtExit = std::atexit([] { std::filesystem::remove_all(dir); }) == 0;
    (void)removedAtExit;
    std::mt19937_64 random(seed);
    const struct {
        const char* macro;
        const char* kind;
    } folders[] = {{"[InstallationDirectory]", "install"},
                   {"[Bitmaps]", "bitmaps"},
                   {"[SystemDirectory]", "system"},
                   {"[WindowsDirectory]", "windows"}};
    payload::PayloadWriter writer;
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        writer.AddDirectory(folders[k].macro);
        for (int i = 0; i < counts[k]; ++i, ++n) {
            size_t size = n == 7 ? 0 : large && n % 13 == 5 ? 100000 + random() % 200000 : 1 + random() % smallest;
            std::string content(size, '\0');
            for (size_t b = 0; b < size; ++b) content[b] = n % 2 ? char(random()) : "abcdefgh ij\r\n"[random() % 13];
            char name[32];
            std::snprintf(name, sizeof name, n == 3 || n == 44 ? "prog%02d.exe" : "file%02d.dat", n);
            writer.AddFile(name, content);
            s.files.push_back({folders[k].kind, name, content});
        }
    }
    const std::string payloadFile = dir + "/" + tag + ".bin";
    writer.WriteFile(payloadFile);
    s.program = dir + "/setup-" + tag;
    if (RunProgram({LV_BUILD_DIR "/restool", "set", LV_BUILD_DIR "/setup", "RCDATA", "InstallationData", payloadFile,
                    "-o", s.program},
                   {}) != 0)
        ADD_FAILURE() << "restool could not make the " << tag << " installer";
    return s;
}

// 60 files: mostly small, a few large.
const TrialPayload& SixtyFiles() {
    static const TrialPayload p = MakeTrialPayload("sixty", 60, {30, 10, 10, 10}, 6000, true);
    return p;
}

// 770 small files, most in one folder: their groups are synced and named on a thread of their
// own while the extraction goes on.
const TrialPayload& ManySmallFiles() {
    static const TrialPayload p = MakeTrialPayload("many", 770, {700, 30, 20, 20}, 300, false);
    return p;
}

std::vector<std::string> Damaged(const TestMachine& m, const TrialPayload& p, const std::string& installDir) {
    std::vector<std::string> damaged;
    for (const auto& f : p.files) {
        std::string path = HostFolderOf(m, f.kind, installDir) + "/" + f.name;
        if (FileExists(path) && ReadFile(path) != f.content) damaged.push_back(f.name);
    }
    return damaged;
}

std::vector<std::string> Missing(const TestMachine& m, const TrialPayload& p, const std::string& installDir) {
    std::vector<std::string> missing;
    for (const auto& f : p.files)
        if (!FileExists(HostFolderOf(m, f.kind, installDir) + "/" + f.name)) missing.push_back(f.name);
    return missing;
}

void ExpectInstalled(const TestMachine& m, const TrialPayload& p, const std::string& installDir) {
    EXPECT_EQ(Missing(m, p, installDir), std::vector<std::string>{});
    EXPECT_EQ(Damaged(m, p, installDir), std::vector<std::string>{});
    std::string why;
    EXPECT_TRUE(RegistryComplete(installDir, &why)) << why;
    EXPECT_EQ(LinksOf(m).size(), 5u);
}

struct Where {
    std::string typed = "C:\\Program Files";  // the folder the user types
    std::string installDir = kInstallDir;     // where the files go for it
};

struct Cut {
    bool hit = false;
    long long calls = 0, syncs = 0;  // what the run made, for a cut at the end
};

// One trial on a machine of its own: the run cut at `at`, then the checks and a second run.
Cut CutTrial(const TrialPayload& p, const std::string& at, const std::string& profile = "", const Where& where = {},
             const std::string& drive = "", long long driveBytes = 0) {
    SCOPED_TRACE("power-cut " + at);
    TestMachine m(profile);  // provisioned here, before the fault is written
    std::optional<Mount> disk;
    if (!drive.empty()) {
        disk.emplace(Mount::Tmpfs(m.Root() + "/" + drive, driveBytes));
        if (!disk->Ok()) {
            ADD_FAILURE() << "cannot mount a tmpfs: " << disk->Why();
            return {};
        }
    }
    const std::string store = w32::Machine::Get().RegistryPath();
    WriteProfile(m, profile + "fault = power-cut " + at + "\n");
    SetupRun cut = RunSetup(m, InstallScript(where.typed, false), "", p.program);
    Cut result;
    if (at.rfind("end", 0) == 0) {
        result.hit = std::sscanf(cut.err.c_str(), "power-cut at the end, after %lld host calls and %lld syncs",
                                 &result.calls, &result.syncs) == 2;
        EXPECT_TRUE(result.hit) << cut.err;
    } else {
        for (const auto& l : m.TraceLines())
            result.hit = result.hit || l.rfind("{\"event\": \"fault\", \"name\": \"power-cut\"", 0) == 0;
    }
    if (!result.hit) {
        EXPECT_EQ(cut.exitCode, 0) << cut.err;
        return result;
    }
    EXPECT_EQ(cut.exitCode, -1) << "the run was to die at the cut; stderr: " << cut.err;
    EXPECT_EQ(Damaged(m, p, where.installDir), std::vector<std::string>{});
    WriteProfile(m, profile);  // before the test's own machine reads it again
    w32::Machine::Reset();     // the test's own connection sees the store as the disk has it now
    EXPECT_EQ(regtest::IntegrityCheck(store), "ok");
    if (at.rfind("end", 0) == 0) ExpectInstalled(m, p, where.installDir);  // a finished install is durable

    SetupRun second = RunSetup(m, InstallScript(where.typed, false), "", p.program);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    ExpectInstalled(m, p, where.installDir);
    EXPECT_EQ(regtest::IntegrityCheck(store), "ok");
    EXPECT_EQ(TemporariesAnywhere(m), std::vector<std::string>{});
    return result;
}

// The extraction's temporary files are made without a name where the file system can; every
// other trial makes them named, as where it cannot.
const char kNamedTemporaries[] = "fault = no-unnamed-files\n";

// Cuts at random points of an install: a host call (three in four) or a sync point, drawn within
// what the run at `end` counted, with unnamed and named temporary files in turn.
void RandomCuts(const TrialPayload& p, const char* what, int suiteTrials, uint64_t suiteSeed) {
    const Cut whole[2] = {CutTrial(p, "end"), CutTrial(p, "end", kNamedTemporaries)};
    ASSERT_TRUE(whole[0].hit && whole[1].hit);
    const int trials = TrialCount(suiteTrials);
    const uint64_t seed = TrialSeed(suiteSeed);
    std::mt19937_64 random(seed);
    int cut = 0;
    for (int t = 0; t < trials && !::testing::Test::HasFailure(); ++t) {
        const Cut& run = whole[t % 2];
        bool atSync = random() % 4 == 0;
        long long n = 1 + (long long)(random() % uint64_t(atSync ? run.syncs : run.calls));
        std::string at = (atSync ? "sync " : "call ") + std::to_string(n);
        bool hit = CutTrial(p, at, t % 2 ? kNamedTemporaries : "").hit;
        cut += hit;
        std::printf("  %s: cut at %s%s%s\n", what, at.c_str(), t % 2 ? ", named temporaries" : "",
                    hit ? "" : " (after the install)");
    }
    std::printf("power cuts: %s: %d of %d random points (seed %llu, LV_TRIALS, LV_SEED) within %lld host calls and %lld "
                "syncs (%lld and %lld with named temporaries), and at the end of the install both ways; every second run "
                "completed, no temporary left\n",
                what, cut, trials, (unsigned long long)seed, whole[0].calls, whole[0].syncs, whole[1].calls,
                whole[1].syncs);
}

}  // namespace

TEST(PowerCut, AtEverySyncPointOfAnInstall) {
    const Cut whole = CutTrial(Shipped(), "end");
    int n = 1;
    while (CutTrial(Shipped(), "sync " + std::to_string(n)).hit && !HasFailure()) ++n;
    EXPECT_EQ(n - 1, whole.syncs);
    std::printf("power cuts: at each of the %d sync points of an install of the shipped payload, and at its end; every "
                "second run completed, no temporary left\n",
                n - 1);
}

// A disk that commits a journal makes every earlier name durable with any fsync, the link files'
// own and those of the registry's store included: a temporary name made in the shortcut stage
// may then outlive a cut while the line that lists it does not. Every sync point of an install,
// with unnamed and with named temporary files.
TEST(PowerCut, AtEverySyncPointOfADiskThatCommitsAJournal) {
    for (const char* profile : {"", kNamedTemporaries}) {
        SCOPED_TRACE(*profile ? "named temporaries" : "unnamed temporaries");
        const Cut whole = CutTrial(Shipped(), "end journal", profile);
        int n = 1;
        while (CutTrial(Shipped(), "sync " + std::to_string(n) + " journal", profile).hit && !HasFailure()) ++n;
        EXPECT_EQ(n - 1, whole.syncs);
        std::printf("power cuts, journal committed by every sync: at each of the %d sync points of an install of the "
                    "shipped payload%s; every second run completed, no temporary left\n",
                    n - 1, *profile ? " with named temporaries" : "");
    }
}

TEST(PowerCut, AtRandomHostCallsOfTheShippedPayload) { RandomCuts(Shipped(), "shipped payload", 2, 4242); }

TEST(PowerCut, AtRandomPointsOfASixtyFilePayload) { RandomCuts(SixtyFiles(), "60-file payload", 4, 6060); }

TEST(PowerCut, AtRandomPointsWhileGroupsAreNamedOnTheirOwnThread) {
    RandomCuts(ManySmallFiles(), "770-file payload", 4, 770);
}

// The list of a run's temporaries is in the machine folder, and a drive may be another file
// system, whose flush does not make the list durable: a temporary whose name outlives the cut
// must still be on a list the next run reads. (Named temporaries: unnamed ones have no name to
// outlive a cut.)
TEST(PowerCut, ADriveOnAnotherFileSystemLeavesNoTemporaryBehind) {
    {
        TestMachine probe;
        Mount disk = Mount::Tmpfs(probe.Root() + "/d", 1 << 20);
        if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    }
    Where d;
    d.typed = "D:\\\\";  // D:\ as the script writes it (a backslash before a quote doubles)
    d.installDir = "D:\\Corvandel\\Lumivane";
    int n = 1;
    while (CutTrial(SixtyFiles(), "sync " + std::to_string(n), std::string("drive D = d\n") + kNamedTemporaries, d, "d",
                    64 << 20)
               .hit &&
           !HasFailure())
        ++n;
    std::printf("power cuts: at each of the %d sync points of an install on a drive of its own file system; no "
                "temporary left\n",
                n - 1);
}
