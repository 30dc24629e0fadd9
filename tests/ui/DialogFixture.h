// A throw-away machine with build/setup loaded as a data module for its dialog templates, and a
// script of user actions for the script front end.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/InstallState.h"
#include "startup/startup.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

namespace uitest {

class DialogFixture : public ::testing::Test {
protected:
    // profile: the machine's profile.ini, for a code page or a fault of its own.
    explicit DialogFixture(const std::string& profile = "") : machine_(profile) {}

    void SetUp() override {
        w32::ProcessAttach();
        ResetInstallState();
        setup_ = LoadLibraryExA(LV_BUILD_DIR "/setup", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(setup_, nullptr) << "build/setup with its resources is needed";
    }

    // The user's actions for the windows to come.
    void Script(const std::string& text) {
        std::string path = machine_.Root() + "/script.txt";
        lvtest::WriteFile(path, text);
        ::setenv("W32_SCRIPT", path.c_str(), 1);
    }

    // The trace's events of one kind, as JSON lines.
    std::vector<std::string> Events(const std::string& name) const {
        std::vector<std::string> out;
        std::string key = "{\"event\": \"" + name + "\"";
        for (auto& l : machine_.TraceLines())
            if (l.rfind(key, 0) == 0) out.push_back(l);
        return out;
    }

    // The texts a control was given, in order.
    std::vector<std::string> TextsOf(int id) const {
        std::vector<std::string> out;
        std::string idField = "\"id\": " + std::to_string(id) + ",";
        for (auto& l : Events("text")) {
            if (l.find(idField) == std::string::npos) continue;
            size_t at = l.find("\"text\": \"") + 9;
            std::string t = l.substr(at, l.size() - at - 2);
            std::string unescaped;
            for (size_t i = 0; i < t.size(); ++i) {
                if (t[i] == '\\' && i + 1 < t.size()) ++i;
                unescaped.push_back(t[i]);
            }
            out.push_back(unescaped);
        }
        return out;
    }

    std::string Snapshot(const std::string& name) const { return lvtest::ReadFile(machine_.Root() + "/" + name); }
    std::string SnapshotPath(const std::string& name) const { return machine_.Root() + "/" + name; }

    lvtest::TestMachine machine_;
    HMODULE setup_ = nullptr;
};

}  // namespace uitest
