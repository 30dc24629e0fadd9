// The installer's windows as a screen reader reads them: each case runs tests/a11y/atspi_reader.py
// in a session bus of its own (dbus-run-session) with the desktop's accessibility bus (at-spi2-core)
// turned on, an X server of its own (Xvfb) and the real build/setup, and reads the windows through
// the AT-SPI client library (pyatspi). The reader checks roles, names, states, relations, actions,
// text, value and the events it hears, and drives the installer with keys and AT-SPI actions; it
// ends by itself after a time limit with a line that says what it was waiting for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/TestMachine.h"

namespace {

class AtSpiReader : public testing::TestWithParam<const char*> {};

TEST_P(AtSpiReader, Scenario) {
    // Nothing of the caller's session may leak in: its display, its buses, its settings. The
    // accessibility bus puts its socket in the runtime folder under a fixed name, so each case
    // has a folder of its own, or cases run side by side would share (and break) one bus.
    char folder[] = "/tmp/lv-a11y-run-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "AT_SPI_BUS_ADDRESS",
                                     "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "W32_SCRIPT", "-u", "W32_MACHINE",
                                     std::string("XDG_RUNTIME_DIR=") + folder,
                                     "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1",
                                     "timeout", "-k", "10", "200",
                                     "dbus-run-session", "--",
                                     "/usr/bin/python3", LV_SOURCE_DIR "/tests/a11y/atspi_reader.py", GetParam(),
                                     LV_BUILD_DIR "/setup"};
    std::string out, err;
    int code = lvtest::RunProgram(argv, {}, &out, &err);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(code, 0) << out << err;
    EXPECT_NE(out.find(std::string("PASS: ") + GetParam()), std::string::npos) << out << err;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, AtSpiReader, testing::Values("welcome", "install", "browser", "error", "off", "late", "address", "rootwindow", "busgone"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
