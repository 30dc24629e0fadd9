// build/setup killed with SIGKILL in the middle of its writes, at exact byte offsets (the
// machine's "kill-after-bytes N" fault), then run again: the second run completes, every file is
// the payload's byte for byte, no killed run ever leaves a damaged file under a final name, and
// the second run leaves no temporary file anywhere, the killed run's included.
//
// Files are written without a name until their rename where the file system allows it, and then
// a killed run leaves no temporary file at all; the edge offsets run again with the machine's
// no-unnamed-files fault, where each file has its temporary name from the start.
//
// The suite runs the edge offsets and a few seeded random ones; scripts/reliability/run-trials.sh
// runs many more (LV_TRIALS random offsets from LV_SEED). Each trial prints its offset, so any
// failure is replayed by its seed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

#include "InstallChecks.h"

using namespace lvtest;

namespace {

// Where the kill lands: the shipped file being written (payload order) and how much of it.
struct KillPoint {
    int file = -1;             // index in kShippedFiles, -1 beyond the extraction
    int64_t bytesInFile = 0;   // bytes of that file written when the process died
};

KillPoint Locate(int64_t offset) {
    int64_t end = 0;
    for (int i = 0; i < 14; ++i) {
        int64_t start = end;
        end += ShippedSize(kShippedFiles[i]);
        // The write that reaches the offset is the last one: a file ending exactly there dies
        // before its rename.
        if (offset <= end) return {i, offset - start};
    }
    return {};
}

std::string Describe(const std::map<std::string, int64_t>& temps, const TestMachine& m) {
    std::string s;
    for (const auto& [path, size] : temps)
        s += (s.empty() ? "" : ", ") + path.substr(m.Root().size()) + " (" + std::to_string(size) + " bytes)";
    return s.empty() ? "none" : s;
}

// One trial: killed at `offset`, checked, then run again without the fault and checked. With
// `named`, temporary files have names from the start (no-unnamed-files).
void KillTrial(int64_t offset, const std::string& label, bool named = false) {
    SCOPED_TRACE(label + ": kill after " + std::to_string(offset) + " bytes" + (named ? ", named temporaries" : ""));
    const std::string namedFault = named ? "fault = no-unnamed-files\n" : "";
    TestMachine m(namedFault + "fault = kill-after-bytes " + std::to_string(offset) + "\n");
    const bool unnamed = !named && MakesUnnamedFiles(m);
    SetupRun killed = RunSetup(m, InstallScript("C:\\Program Files", false));
    ASSERT_EQ(killed.exitCode, -1) << "the run was to die by SIGKILL; stderr: " << killed.err;

    // Nothing under a final name is ever damaged. Each file is renamed into place once it is
    // complete; a file made without a name reaches the disk under its final name only with its
    // group's commit, so a run killed during the extraction leaves none of those, while named
    // ones stand under their final names, and the file being written as a temporary, as far as
    // it got.
    EXPECT_EQ(DamagedFiles(m), std::vector<std::string>{});
    KillPoint at = Locate(offset);
    auto temps = TemporaryFiles(m);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(FileExists(HostPathOf(m, kShippedFiles[i])), at.file < 0 || (!unnamed && i < at.file))
            << kShippedFiles[i].name;
    if (at.file >= 0) {
        std::multiset<int64_t> expected, left;
        if (!unnamed) expected.insert(at.bytesInFile);
        for (const auto& t : temps) {
            EXPECT_NE(t.first.find("/~lv"), std::string::npos) << t.first;
            left.insert(t.second);
        }
        EXPECT_EQ(left, expected) << Describe(temps, m);
        EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "<missing>");
    } else {
        std::string why;
        EXPECT_TRUE(RegistryComplete(kInstallDir, &why)) << why;  // the links come after the registry
    }
    std::string where = at.file >= 0 ? std::string(kShippedFiles[at.file].name) + " at byte " + std::to_string(at.bytesInFile)
                                     : "the links, " + std::to_string(offset - ShippedTotal()) + " bytes past the files";
    std::printf("  %s: offset %lld, died in %s; left behind: %s\n", label.c_str(), (long long)offset, where.c_str(),
                Describe(temps, m).c_str());

    WriteProfile(m, namedFault);
    SetupRun second = RunSetup(m, InstallScript("C:\\Program Files", false));
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(MissingFiles(m), std::vector<std::string>{});
    EXPECT_EQ(DamagedFiles(m), std::vector<std::string>{});
    std::string why;
    EXPECT_TRUE(RegistryComplete(kInstallDir, &why)) << why;
    EXPECT_EQ(LinksOf(m).size(), 5u);
    // The completed run removed what the killed run left, and left nothing of its own.
    std::vector<std::string> after = TemporariesAnywhere(m);
    EXPECT_EQ(after, std::vector<std::string>{});
    std::printf("  %s: after the rerun: %s\n", label.c_str(), after.empty() ? "no temporary file" : "TEMPORARY FILES LEFT");
}

}  // namespace

TEST(KilledExtraction, EdgeOffsets) {
    const int64_t total = ShippedTotal(), first = ShippedSize(kShippedFiles[0]);
    struct Edge {
        std::string what;
        int64_t offset;
    };
    std::vector<Edge> edges = {{"before the first byte", 0}, {"one byte in", 1}, {"the first file's last byte", first},
                               {"the second file's first byte", first + 1}};
    // A file's last byte: the file is complete but not yet renamed into place. The suite takes
    // the last file of each target folder; the long runs (LV_TRIALS set) take every file.
    const bool everyFile = std::getenv("LV_TRIALS") != nullptr;
    int64_t end = 0;
    for (int i = 0; i < 14; ++i) {
        end += ShippedSize(kShippedFiles[i]);
        bool lastInFolder = i == 13 || std::string(kShippedFiles[i].folder) != kShippedFiles[i + 1].folder;
        if (i > 0 && (everyFile || lastInFolder))
            edges.push_back({std::string(kShippedFiles[i].name) + "'s last byte", end});
    }
    edges.push_back({"the first link's first byte", total + 1});
    edges.push_back({"inside the links", total + 600});
    for (const auto& e : edges) KillTrial(e.offset, e.what);
    for (const auto& e : edges)
        if (e.offset <= first + 1 || e.offset == end) KillTrial(e.offset, e.what, true);
}

TEST(KilledExtraction, RandomOffsets) {
    const int trials = TrialCount(4);
    const uint64_t seed = TrialSeed(20240611);
    std::printf("kill trials: %d at random offsets, seed %llu (LV_TRIALS, LV_SEED)\n", trials,
                (unsigned long long)seed);
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int64_t> offsets(0, ShippedTotal());
    for (int t = 1; t <= trials; ++t) {
        KillTrial(offsets(random), "trial " + std::to_string(t) + "/" + std::to_string(trials));
        if (HasFatalFailure()) return;
    }
}

TEST(KilledExtraction, RepeatedKillsThenACompleteRun) {
    // A killed run commits no file of its group; each run after it removes what it left.
    TestMachine m;
    const int64_t total = ShippedTotal();
    for (int64_t offset : {int64_t(100000), total / 3, int64_t(5000)}) {
        SCOPED_TRACE(offset);
        WriteProfile(m, "fault = kill-after-bytes " + std::to_string(offset) + "\n");
        ASSERT_EQ(RunSetup(m, InstallScript("C:\\Program Files", false)).exitCode, -1);
        EXPECT_EQ(DamagedFiles(m), std::vector<std::string>{});
    }
    // The last run died in the first file: it leaves that one, and the next run removes it.
    EXPECT_LE(TemporaryFiles(m).size(), 1u);
    WriteProfile(m, "");
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(MissingFiles(m), std::vector<std::string>{});
    EXPECT_EQ(DamagedFiles(m), std::vector<std::string>{});
    EXPECT_EQ(LinksOf(m).size(), 5u);
    EXPECT_EQ(TemporariesAnywhere(m), std::vector<std::string>{});
}
