// The error box text of an exception that ends the run.
#include <gtest/gtest.h>

#include <regex>

#include "rtl/sysutils.h"

namespace {
// Checks the text that rtl::ErrorBoxText makes from a caught exception: a first line with class,
// module and offset, then the message. TextOf raises an exception of the wanted type for real and
// formats it inside the handler, and the tests compare the whole text or parts of it.
template <class E>
std::string TextOf(const std::string& message) {
    try {
        Raise<E>(message);
    } catch (const Exception& e) {
        return rtl::ErrorBoxText(e);
    }
    return "";
}
}  // namespace

TEST(ErrorBox, TextNamesClassModuleOffsetAndMessage) {
    std::string text = TextOf<EResNotFound>(rtl::Format("Resource %s not found", "InstallationData"));
    EXPECT_TRUE(std::regex_match(text, std::regex("Exception EResNotFound in module test_driver at [0-9A-F]{8}\\.\n"
                                                  "Resource InstallationData not found\\.")))
        << text;
    // The offset of the raising code in its module: never the empty offset of an unknown place.
    EXPECT_EQ(text.find(" at 00000000."), std::string::npos) << text;
}

// A stop is added where it is missing and not doubled where it is there, and an empty message
// stays empty.
TEST(ErrorBox, FullStopRules) {
    struct Case {
        std::string message;
        std::string secondLine;
    } cases[] = {
        {"Unable to create directory", "Unable to create directory."},
        {"Ends with a stop.", "Ends with a stop."},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = TextOf<Exception>(c.message);
        EXPECT_EQ(text.substr(text.find('\n') + 1), c.secondLine);
        // Searching backwards from position 0 can match only at the start, so this is a test of
        // the prefix.
        EXPECT_EQ(text.rfind("Exception Exception in module ", 0), 0u);
    }
}

TEST(ErrorBox, ClassNamesOfTheRunTime) {
    EXPECT_NE(TextOf<EFCreateError>("Cannot create file C:\\x").find("Exception EFCreateError in"), std::string::npos);
    EXPECT_NE(TextOf<EReadError>("Stream read error").find("Exception EReadError in"), std::string::npos);
    EXPECT_NE(TextOf<EWriteError>("Stream write error").find("Exception EWriteError in"), std::string::npos);
    try {
        // Caught by its base class below; an exception outside that hierarchy would leave the test
        // body and fail the test.
        Raise<EWriteError>("x");
    } catch (const EStreamError& e) {  // the class library's hierarchy
        SUCCEED();
    }
}
