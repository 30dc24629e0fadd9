// The two dialog templates in build/setup, decoded byte by byte and checked against the dialogs'
// tables: style words, positions, sizes, ids, classes, texts, caption and font.
#include <gtest/gtest.h>

#include "ResourceFiles.h"
#include "w32/windows.h"

namespace {


// One control as stored. Exactly one of classAtom and className is filled for a well-formed item,
// depending on how the template names the class.
struct DecodedItem {
    uint32_t style = 0, exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;
    uint16_t classAtom = 0;  // 0 when the class is named by a string
    std::string className;
    std::string text;
    uint16_t creationDataSize = 0;
};

struct DecodedDialog {
    uint32_t style = 0, exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    // The start values differ from the 0 that the test expects, so a field the decoder failed to
    // set could not pass for "none".
    uint16_t menu = 0xBAD, windowClass = 0xBAD;
    std::string title;
    uint16_t pointSize = 0;
    std::string face;
    std::vector<DecodedItem> items;
};

// A reader that fails the test instead of running past the resource's end.
class Reader {
public:
    // Keeps only the pointer, so the resource's bytes must outlive the reader.
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    uint16_t Word() {
        // An overrun gives 0, leaves the position alone and stays recorded, so a caller can read
        // on and check once at the end. With 5 bytes and the position at 4, the word would need
        // byte 6, so nothing is read.
        if (at_ + 2 > n_) { overrun_ = true; return 0; }
        uint16_t v = le::Get16(p_ + at_);
        at_ += 2;
        return v;
    }
    uint32_t Dword() {
        // The low word is read in a statement of its own because C++ does not fix the order in
        // which the two sides of | are evaluated. In one expression the halves could come out
        // swapped.
        uint32_t lo = Word();
        return lo | (uint32_t(Word()) << 16);
    }
    // A zero-terminated UTF-16 string; the texts here are ASCII.
    std::string String() {
        std::string s;
        // The terminating zero is consumed too, leaving the position at the next field. An overrun
        // also yields 0, so a string without an end cannot loop forever.
        for (uint16_t c; (c = Word()) != 0 && !overrun_;) s.push_back(c < 0x80 ? char(c) : '?');
        return s;
    }
    // Rounds up to a multiple of 4: 26 becomes 28, and 28 stays. It counts from the start of the
    // resource, which matches real addresses only because the test insists that the resource
    // itself is aligned.
    void AlignDword() { at_ = (at_ + 3) & ~size_t(3); }
    size_t At() const { return at_; }
    bool Overrun() const { return overrun_; }

private:
    const uint8_t* p_;
    size_t n_, at_ = 0;
    bool overrun_ = false;
};

// Reads strictly in the order of the stored fields, since nearly every field's place depends on
// the length of those before it. One wrong step shifts all that follows, which the two checks at
// the end are there to catch.
DecodedDialog Decode(const uint8_t* p, size_t n) {
    Reader r(p, n);
    DecodedDialog d;
    d.style = r.Dword();
    d.exStyle = r.Dword();
    uint16_t count = r.Word();
    d.x = int16_t(r.Word());
    d.y = int16_t(r.Word());
    d.cx = int16_t(r.Word());
    d.cy = int16_t(r.Word());
    // Menu and window class are taken as one word each, which is right when they are 0 for "none".
    // A name or number there would take up more words.
    d.menu = r.Word();
    d.windowClass = r.Word();
    d.title = r.String();
    // Point size and face are stored only with this style bit. Reading them without it would eat
    // into the first control.
    if (d.style & DS_SETFONT) {
        d.pointSize = r.Word();
        d.face = r.String();
    }
    // The count comes from the resource, so the loop also stops at an overrun and does not pile up
    // as many as 65535 empty items.
    for (uint16_t i = 0; i < count && !r.Overrun(); ++i) {
        // Each control starts on a 4-byte boundary, while the strings before it can end on any
        // 2-byte one.
        r.AlignDword();
        DecodedItem it;
        it.style = r.Dword();
        it.exStyle = r.Dword();
        it.x = int16_t(r.Word());
        it.y = int16_t(r.Word());
        it.cx = int16_t(r.Word());
        it.cy = int16_t(r.Word());
        it.id = r.Word();
        uint16_t first = r.Word();
        // 0xFFFF announces a class atom in the next word; any other value already belongs to a
        // class name. For "msctls_progress32" this word is the 'm' and the rest is read as a
        // string.
        if (first == 0xFFFF) {
            it.classAtom = r.Word();
        } else {
            // A class name: the word just read is its first character.
            std::string rest = r.String();
            it.className = std::string(1, char(first)) + rest;
        }
        uint16_t t = r.Word();
        // The text has three forms: 0xFFFF and a resource number, kept as "#" and the number; 0
        // for an empty text; or the first character of a string. After a 0 nothing more may be
        // read, or the next field would be swallowed as text.
        if (t == 0xFFFF) {
            it.text = "#" + std::to_string(r.Word());
        } else if (t != 0) {
            it.text = std::string(1, char(t)) + r.String();
        }
        // Only the size is read, and any data behind it is not skipped, so the decoding holds for
        // controls with size 0, as the test requires.
        it.creationDataSize = r.Word();
        d.items.push_back(it);
    }
    EXPECT_FALSE(r.Overrun()) << "the template ends inside an item";
    // Catches a control count that is too low, which would otherwise decode without complaint.
    // Neither check is fatal, so the field comparisons still run and help to place the fault.
    EXPECT_EQ(r.At(), n) << "bytes left over after the last item";
    return d;
}

struct ExpectedItem {
    // An int so that the tables can say -1; the template stores it as the word 65535.
    int id;
    uint16_t atom;
    const char* className;
    const char* text;
    int x, y, cx, cy;
    uint32_t style;
};

const uint16_t kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

// The rows are in the template's order, because controls are compared by position and not by id:
// several share the id -1.
const ExpectedItem kWelcomeItems[] = {
    {-1, kStatic, "", "SetupIcon", 15, 5, 32, 32, 0x50000003},
    {-1, kStatic, "", "Lumivane v1.0", 40, 0, 190, 12, 0x50020000},
    {-1, kStatic, "", "Copyright (c) Corvandel. All rights reserved.", 40, 12, 190, 12, 0x50020000},
    {-1, kStatic, "", "This will install Lumivane to your computer.", 40, 24, 190, 12, 0x50020000},
    {-1, kStatic, "", "Please, read file_id.diz and readme.txt files to additional information.", 10, 36, 220, 10,
     0x50020000},
    {-1, kStatic, "", "To continue choose Program Files path and press Ok button,", 10, 46, 220, 10, 0x50020000},
    {-1, kStatic, "", "the program will be copied to Brassel\\Lumivane subfolder.", 10, 56, 220, 10, 0x50020000},
    {-1, kStatic, "", "To escape installation press Cancel button.", 10, 66, 220, 10, 0x50020000},
    {1001, kStatic, "", "&Program Files Path:", 10, 79, 68, 12, 0x50020000},
    {1002, kEdit, "", "", 73, 77, 116, 12, 0x50810080},
    {1003, kButton, "", "&Browse", 190, 76, 40, 15, 0x50010000},
    {1, kButton, "", "Ok", 55, 100, 60, 16, 0x50010001},
    {2, kButton, "", "Cancel", 125, 100, 60, 16, 0x50010000},
};

// The progress bar is the one control here named by a class string, so its atom is 0.
const ExpectedItem kProgressItems[] = {
    {2001, kStatic, "", "", 10, 0, 220, 8, 0x50020000},
    {2002, kStatic, "", "", 10, 8, 220, 8, 0x50020000},
    {2003, 0, "msctls_progress32", "", 10, 20, 220, 10, 0x50800000},
    {2, kButton, "", "Cancel", 90, 34, 60, 16, 0x50010001},
};

struct ExpectedDialog {
    const char* name;
    const char* caption;
    int x, y, cx, cy;
    const ExpectedItem* items;
    // Needed beside items, as a pointer no longer knows the length of its table.
    size_t count;
};

void PrintTo(const ExpectedDialog& d, std::ostream* os) { *os << d.name; }

class DialogTemplateTest : public ::testing::TestWithParam<ExpectedDialog> {
protected:
    lvtest::TestMachine machine_;
};

TEST_P(DialogTemplateTest, MatchesTheTable) {
    const ExpectedDialog& want = GetParam();
    HMODULE module = LoadLibraryExA(restest::SetupPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC info = FindResourceA(module, want.name, RT_DIALOG);
    ASSERT_NE(info, nullptr) << GetLastError();
    HGLOBAL data = LoadResource(module, info);
    ASSERT_NE(data, nullptr);
    auto* bytes = static_cast<const uint8_t*>(LockResource(data));
    // The decoder would accept any address, but code that reads the template's 32-bit fields
    // directly needs this alignment.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(bytes) % 4, 0u) << "templates must be usable in place";
    DecodedDialog d = Decode(bytes, SizeofResource(module, info));

    // Both dialogs share this style. Its 0x40 bit is DS_SETFONT, without which the point size and
    // face below would stay unset.
    EXPECT_EQ(d.style, 0x80C80040u);
    EXPECT_EQ(d.exStyle, 0u);
    EXPECT_EQ(d.x, want.x);
    EXPECT_EQ(d.y, want.y);
    EXPECT_EQ(d.cx, want.cx);
    EXPECT_EQ(d.cy, want.cy);
    EXPECT_EQ(d.menu, 0);
    EXPECT_EQ(d.windowClass, 0);
    EXPECT_EQ(d.title, want.caption);
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.face, "MS Sans Serif");
    // Fatal, because the loop indexes the decoded controls by the table's count and would run past
    // the end of a shorter list.
    ASSERT_EQ(d.items.size(), want.count);
    for (size_t i = 0; i < want.count; ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const ExpectedItem& w = want.items[i];
        const DecodedItem& it = d.items[i];
        EXPECT_EQ(it.style, w.style);
        EXPECT_EQ(it.exStyle, 0u);
        EXPECT_EQ(it.x, w.x);
        EXPECT_EQ(it.y, w.y);
        EXPECT_EQ(it.cx, w.cx);
        EXPECT_EQ(it.cy, w.cy);
        // The cast turns the table's -1 into 65535, as stored; without it the two would never
        // compare equal.
        EXPECT_EQ(it.id, uint16_t(w.id));
        EXPECT_EQ(it.classAtom, w.atom);
        EXPECT_EQ(it.className, w.className);
        EXPECT_EQ(it.text, w.text);
        EXPECT_EQ(it.creationDataSize, 0);
    }
    // Comes last because bytes points into the module's data. The decoded dialog holds its own
    // copies.
    EXPECT_TRUE(FreeLibrary(module));
}

INSTANTIATE_TEST_SUITE_P(
    SetupDialogs, DialogTemplateTest,
    ::testing::Values(ExpectedDialog{"DialogBoxWellcome", "Lumivane Setup", 100, 100, 240, 120, kWelcomeItems,
                                     std::size(kWelcomeItems)},
                      ExpectedDialog{"DialogBoxProgress", "Installation", 100, 100, 240, 55, kProgressItems,
                                     std::size(kProgressItems)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
