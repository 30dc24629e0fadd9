// What the reliability trials look at after a run of build/setup: where each shipped file
// belongs, whether what stands under a final name is the payload's file byte for byte, the
// temporary files a run left, the registry entries, the links, and a listing of a whole drive to
// show that a failed run touched nothing. Also the trial count and seed of the long runs.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "e2e/SetupRun.h"
#include "w32/windows.h"

namespace lvtest {

// The host folder of a shipped file's kind ("install", "bitmaps", "system", "windows").
std::string HostFolderOf(const TestMachine& m, const std::string& kind, const std::string& installDir = kInstallDir);
std::string HostPathOf(const TestMachine& m, const PayloadFile& f, const std::string& installDir = kInstallDir);

// Size of a shipped file, and the payload's total (the sum of all sizes, in payload order).
int64_t ShippedSize(const PayloadFile& f);
int64_t ShippedTotal();

// Every shipped file that stands under its final name and differs from the payload's bytes.
std::vector<std::string> DamagedFiles(const TestMachine& m, const std::string& installDir = kInstallDir);
// Shipped files missing from their final names.
std::vector<std::string> MissingFiles(const TestMachine& m, const std::string& installDir = kInstallDir);

// Temporary files (*.TMP) in the folders a run writes to: the target folders and the two link
// folders, as host paths with their sizes.
std::map<std::string, int64_t> TemporaryFiles(const TestMachine& m, const std::string& installDir = kInstallDir);

// Whatever temporary a run may leave anywhere in the machine folder: files named *.TMP (any
// letter case) in any folder, and the lists of temporary names of runs (.temporaries/run-*).
// Relative paths, sorted.
std::vector<std::string> TemporariesAnywhere(const TestMachine& m);

// The four values a completed run leaves, for an installation into installDir.
bool RegistryComplete(const std::string& installDir, std::string* why);

// Every entry below a host folder with its type, size, mode and modification time, one line
// each, sorted: two listings compare equal when nothing below was touched.
std::vector<std::string> Listing(const std::string& hostFolder);

// The number of trials and the seed of a trial run: LV_TRIALS and LV_SEED from the environment
// (the long runs in scripts/reliability set them), else the defaults of the test suite.
int TrialCount(int suiteDefault);
uint64_t TrialSeed(uint64_t suiteDefault);

// The profile.ini of a machine, rewritten between the runs of one trial.
void WriteProfile(const TestMachine& m, const std::string& text);

}  // namespace lvtest
