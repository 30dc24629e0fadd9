// What the bridge hands a reader as text: strings made valid UTF-8 before the D-Bus library sees
// them (it refuses anything else, and may end the process over it), and the characters, words and
// lines a reader asks for at, before and after an offset, counted in characters.
#include <gtest/gtest.h>

#include <string>

#include "a11y/atspi_text.h"
#include "a11y/dbus_message.h"

namespace {

using w32::a11y::TextUnit;

TEST(ValidUtf8, KeepsGoodTextAndReplacesEveryBadByte) {
    const std::string kBad = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"ascii", "C:\\Program Files", "C:\\Program Files"},
        {"two-byte", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"latin-1 byte", "caf\xE9", "caf" + kBad},
        {"overlong slash", "\xC0\xAF", kBad + kBad},
        {"surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
        {"past U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
        {"cut short", "a\xE2\x82", "a" + kBad + kBad},
        {"stray continuation", "\x80" "b", kBad + "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(w32::dbus::ValidUtf8(c.in), c.out) << c.name;
}

TEST(TextUnits, AtBeforeAndAfterAnOffset) {
    struct Case {
        const char* text;
        int offset;
        TextUnit unit;
        int which;  // -1 before, 0 at, 1 after
        int from, to;
    } cases[] = {
        {"Program Files Path:", 0, TextUnit::Word, 0, 0, 8},
        {"Program Files Path:", 9, TextUnit::Word, 0, 8, 14},
        {"Program Files Path:", 9, TextUnit::Word, -1, 0, 8},
        {"Program Files Path:", 9, TextUnit::Word, 1, 14, 19},
        {"Program Files Path:", 19, TextUnit::Word, 1, -1, -1},
        {"Program Files Path:", 0, TextUnit::Word, -1, -1, -1},
        {"Program Files Path:", 19, TextUnit::Char, 0, 19, 19},
        {"Program Files Path:", 19, TextUnit::Char, -1, 18, 19},
        {"Program Files Path:", 3, TextUnit::Char, 1, 4, 5},
        {"first line\nsecond", 3, TextUnit::Line, 0, 0, 11},
        {"first line\nsecond", 12, TextUnit::Line, 0, 11, 17},
        {"first line\nsecond", 12, TextUnit::Line, -1, 0, 11},
        {"a\xC3\xA9 b", 2, TextUnit::Char, 0, 2, 3},  // offsets count characters, not bytes
        {"a\xC3\xA9 b", 3, TextUnit::Word, 0, 3, 4},
        {"", 0, TextUnit::Word, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto [from, to] = w32::a11y::UnitAround(c.text, c.offset, c.unit, c.which);
        EXPECT_EQ(from, c.from) << c.text << " @" << c.offset << " unit " << int(c.unit) << " which " << c.which;
        EXPECT_EQ(to, c.to) << c.text << " @" << c.offset << " unit " << int(c.unit) << " which " << c.which;
    }
    EXPECT_EQ(w32::a11y::Utf8Length("a\xC3\xA9 b"), 4);
    EXPECT_EQ(w32::a11y::Utf8Slice("a\xC3\xA9 b", 1, 2), "\xC3\xA9");
    EXPECT_EQ(w32::a11y::Utf8Slice("a\xC3\xA9 b", 2, -1), " b");
}

}  // namespace
