// The registry store killed in the middle of its writes: a writer process replaces one large
// value and creates a chain of keys again and again, announcing each call that returned; it is
// killed with SIGKILL at a seeded random moment. Every time, the store must pass SQLite's
// integrity check, the value must be exactly the last announced write or the one after it (the
// old or the new value, never older, never a mix), and a key chain made by one call must be
// there whole or not at all.
//
// tests/registry/kill-soak.sh hammers the same store through the reg tool, two writers at a
// time; scripts/reliability/run-trials.sh runs both for the long trials.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "InstallChecks.h"
#include "host/machine.h"
#include "registry/RegistryHelpers.h"

using namespace lvtest;
using namespace regtest;

namespace {

const char kKey[] = "Software\\Trial";
constexpr size_t kValueSize = 64 * 1024;

// Write number k: its number in the first 12 bytes, then one byte repeated; sizes vary.
std::string ValueOf(unsigned k) {
    char head[13];
    std::snprintf(head, sizeof head, "%012u", k);
    return std::string(head, 12) + std::string(kValueSize + k % 13, char('A' + k % 26));
}

// The write number of a stored value, or -1 when it is not exactly one write's bytes.
long WriteNumberOf(const std::string& v) {
    if (v.size() < 12) return -1;
    unsigned k = unsigned(std::strtoul(v.substr(0, 12).c_str(), nullptr, 10));
    return v == ValueOf(k) ? long(k) : -1;
}

std::string ChainOf(int trial, unsigned k) {
    return std::string(kKey) + "\\T" + std::to_string(trial) + "\\N" + std::to_string(k) + "\\a\\b\\c";
}

// The writer, in a child process: announces (k << 1) after value write k returned and
// (k << 1 | 1) after chain k was created. Never returns.
[[noreturn]] void Writer(int trial, unsigned first, int announce) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, kKey);
    for (unsigned k = first;; ++k) {
        if (!key || SetBytes(key, "Value", REG_BINARY, ValueOf(k)) != ERROR_SUCCESS) ::_exit(2);
        uint32_t note = k << 1;
        if (::write(announce, &note, sizeof note) != sizeof note) ::_exit(3);
        HKEY chain = CreateKey(HKEY_CURRENT_USER, ChainOf(trial, k).c_str());
        if (!chain) ::_exit(4);
        RegCloseKey(chain);
        note = k << 1 | 1;
        if (::write(announce, &note, sizeof note) != sizeof note) ::_exit(3);
    }
}

}  // namespace

TEST(RegistryKill, EveryKillLeavesAnIntactStoreWithTheOldOrTheNewValue) {
    TestMachine m;
    const int trials = TrialCount(12);
    const uint64_t seed = TrialSeed(1187);
    std::printf("registry kill trials: %d, seed %llu (LV_TRIALS, LV_SEED)\n", trials, (unsigned long long)seed);
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> delays(0, 40000);  // microseconds after the writer starts
    const std::string store = w32::Machine::Get().RegistryPath();

    HKEY key = CreateKey(HKEY_CURRENT_USER, kKey);
    ASSERT_EQ(SetBytes(key, "Value", REG_BINARY, ValueOf(0)), ERROR_SUCCESS);
    RegCloseKey(key);
    unsigned current = 0;  // the write number the store holds
    int sawOld = 0, sawNew = 0;

    for (int trial = 1; trial <= trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        int notes[2];
        ASSERT_EQ(::pipe(notes), 0);
        int delay = delays(random);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(notes[0]);
            Writer(trial, current + 1, notes[1]);
        }
        ::close(notes[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: exit " << WEXITSTATUS(status);

        unsigned lastValue = current, chains = 0;
        bool anyChain = false;
        uint32_t note;
        while (::read(notes[0], &note, sizeof note) == sizeof note) {
            if (note & 1) {
                chains = note >> 1;
                anyChain = true;
            } else {
                lastValue = note >> 1;
            }
        }
        ::close(notes[0]);

        ASSERT_EQ(IntegrityCheck(store), "ok");
        key = CreateKey(HKEY_CURRENT_USER, kKey);
        ASSERT_NE(key, nullptr);
        long stored = WriteNumberOf(GetBytes(key, "Value"));
        ASSERT_GE(stored, 0) << "the value is a mix of writes";
        EXPECT_TRUE(stored == long(lastValue) || stored == long(lastValue) + 1)
            << "holds write " << stored << ", the last one announced was " << lastValue;
        (stored == long(lastValue) ? sawOld : sawNew)++;
        RegCloseKey(key);

        // Each chain announced is whole; the one after it is whole or absent; none further.
        unsigned from = current + 1, upTo = anyChain ? chains : current;
        for (unsigned k = from; k <= upTo + 2; ++k) {
            std::string top = std::string(kKey) + "\\T" + std::to_string(trial) + "\\N" + std::to_string(k);
            HKEY whole = OpenKey(HKEY_CURRENT_USER, ChainOf(trial, k).c_str());
            HKEY start = OpenKey(HKEY_CURRENT_USER, top.c_str());
            if (k <= upTo) {
                EXPECT_NE(whole, nullptr) << "chain " << k << " was announced";
            }
            if (k > upTo + 1) {
                EXPECT_EQ(start, nullptr) << "chain " << k << " was never begun";
            }
            EXPECT_EQ(start != nullptr, whole != nullptr) << "chain " << k << " is torn";
            if (whole) RegCloseKey(whole);
            if (start) RegCloseKey(start);
        }
        std::printf("  trial %d: killed after %d us; value write %ld (%s), %u writes this trial\n", trial, delay,
                    stored, stored == long(lastValue) ? "old" : "new", unsigned(stored) - current);
        current = unsigned(stored);

        // The store takes changes again.
        key = CreateKey(HKEY_CURRENT_USER, kKey);
        EXPECT_EQ(SetString(key, "After", "trial " + std::to_string(trial)), ERROR_SUCCESS);
        RegCloseKey(key);
        if (HasFatalFailure()) return;
    }
    std::printf("registry kill trials: %d old, %d new, integrity ok every time\n", sawOld, sawNew);
}
