// Replays every input of the extraction fuzzer's corpus (fuzz/corpus) through the fuzzer's own
// harness: each must end normally or with a documented exception and leave the machine as it
// was, with nothing outside the drive's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ExtractHarness.h"
#include "TestPayload.h"
#include "support/TestMachine.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunBytes(lvfuzz::ExtractHarness& harness, const std::string& bytes, std::string* ending) {
    return harness.Run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ending);
}

TEST(FuzzCorpusReplay, EveryInputEndsAsDocumentedAndLeavesTheMachineAsItWas) {
    fs::path corpus = fs::path(LV_SOURCE_DIR) / "fuzz" / "corpus";
    std::vector<fs::path> inputs;
    for (auto& e : fs::directory_iterator(corpus))
        if (e.is_regular_file()) inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << corpus;

    lvfuzz::ExtractHarness harness;
    std::map<std::string, int> endings;
    for (const auto& input : inputs) {
        std::string ending;
        std::string finding = RunBytes(harness, ReadAll(input), &ending);
        EXPECT_EQ(finding, "") << input.filename();
        ++endings[ending.empty() ? "normal" : ending];
    }
    for (const auto& [ending, count] : endings) std::printf("%-20s %d\n", ending.c_str(), count);
}

// The checks of the harness itself, on payloads whose effect is known.
TEST(FuzzCorpusReplay, HarnessRemovesWhatAnInputWrote) {
    lvfuzz::ExtractHarness harness;
    const fs::path target = fs::path(harness.MachineRoot()) / "drive_c/Program Files/Corvandel/Lumivane/a.txt";

    std::string ending;
    std::string payload = lvtest::PayloadBuilder().Directory("[InstallationDirectory]").File("a.txt", "abc").Build();
    EXPECT_EQ(RunBytes(harness, payload, &ending), "");
    EXPECT_EQ(ending, "");
    EXPECT_EQ(harness.Cleanups(), 1u);
    EXPECT_FALSE(fs::exists(target.parent_path().parent_path())) << "the new folders are removed again";

    // An input that writes nothing needs no cleaning.
    std::string damaged = lvtest::EncodeHeader(1, 0) + lvtest::EncodeType(2) + "\x05";
    EXPECT_EQ(RunBytes(harness, damaged, &ending), "");
    EXPECT_EQ(ending, "EReadError");
    EXPECT_EQ(harness.Cleanups(), 1u);

}

// What an input could do wrong, done by hand before an input that writes nothing: each is seen.
TEST(FuzzCorpusReplay, HarnessReportsChangesOutsideWhatExtractionMayWrite) {
    struct Case {
        const char* what;
        void (*act)(const std::string& machine);
        const char* finding;
    };
    const Case cases[] = {
        {"a new entry beside the drive",
         [](const std::string& m) { lvtest::WriteFile(m + "/stray.txt", "x"); }, "outside the drive's folder"},
        {"a new entry beside the machine",
         [](const std::string& m) { lvtest::WriteFile(m + "/../stray.txt", "x"); }, "outside the machine"},
        {"a file of the machine rewritten",
         [](const std::string& m) { std::ofstream(m + "/registry.db", std::ios::app) << "x"; }, "registry.db"},
        {"a folder of the machine removed",
         [](const std::string& m) { fs::remove_all(m + "/drive_c/WINDOWS/system32"); }, "system32"},
    };
    const std::string nothing = lvtest::EncodeHeader(0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lvfuzz::ExtractHarness harness;
        c.act(harness.MachineRoot());
        std::string finding = RunBytes(harness, nothing, nullptr);
        EXPECT_NE(finding.find(c.finding), std::string::npos) << finding;
        EXPECT_EQ(RunBytes(harness, nothing, nullptr), "") << "the next input starts clean";
    }
}

}  // namespace
