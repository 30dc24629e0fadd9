// Characters, words and lines of a text for the text interface (see atspi_text.h).
#include "atspi_text.h"

#include <algorithm>
#include <vector>

namespace w32::a11y {
namespace {

// Maps character offsets to bytes and cuts a text into characters, words or lines. CharStarts
// lists the byte position where each character begins, and the other functions count and index
// through that list. UnitAround has Units split the whole text into adjoining ranges, finds the
// one holding the offset and steps to its neighbour.
std::vector<size_t> CharStarts(const std::string& s) {
    std::vector<size_t> starts;
    // Continuation bytes (10xxxxxx) are skipped: "aé" is the bytes 61 C3 A9 and gives {0, 1}.
    for (size_t i = 0; i < s.size(); ++i)
        if (((unsigned char)s[i] & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

bool IsSpace(const std::string& s, const std::vector<size_t>& starts, int i) {
    char c = s[starts[size_t(i)]];
    return c == ' ' || c == '\t';
}

// The units that cover the text, in order, as [start, end) character ranges.
std::vector<std::pair<int, int>> Units(const std::string& s, TextUnit unit) {
    std::vector<size_t> starts = CharStarts(s);
    int n = int(starts.size());
    std::vector<std::pair<int, int>> out;
    if (unit == TextUnit::Char) {
        for (int i = 0; i < n; ++i) out.push_back({i, i + 1});
        return out;
    }
    int from = 0;
    // For words, "ab cd" is cut at i = 3 into {0, 3} and {3, 5}. Testing i > from first also keeps
    // i - 1 from falling below zero.
    for (int i = 0; i < n; ++i) {
        char c = s[starts[size_t(i)]];
        if (unit == TextUnit::Line) {
            if (c == '\n') {
                out.push_back({from, i + 1});
                from = i + 1;
            }
        } else if (i > from && !IsSpace(s, starts, i) && IsSpace(s, starts, i - 1) && c != '\n') {
            // A word runs from its first letter to the next word's, the spaces after it included.
            out.push_back({from, i});
            from = i;
        }
    }
    // An empty text still yields {0, 0}, so the result is never empty. A final newline opens no
    // further line: "a\n" gives just {0, 2}.
    if (from < n || out.empty()) out.push_back({from, n});
    return out;
}

}  // namespace

TextUnit UnitOfBoundary(unsigned boundary) {
    if (boundary == 0) return TextUnit::Char;
    if (boundary <= 2) return TextUnit::Word;
    return TextUnit::Line;  // sentences are lines in a dialog's short texts
}

TextUnit UnitOfGranularity(unsigned granularity) {
    if (granularity == 0) return TextUnit::Char;
    if (granularity == 1) return TextUnit::Word;
    return TextUnit::Line;
}

int Utf8Length(const std::string& s) { return int(CharStarts(s).size()); }

std::string Utf8Slice(const std::string& s, int start, int end) {
    std::vector<size_t> starts = CharStarts(s);
    int n = int(starts.size());
    // A negative end means the end of the text.
    if (end < 0 || end > n) end = n;
    start = std::clamp(start, 0, n);
    if (end <= start) return "";
    // The end of the text has no entry in `starts`, hence s.size(). For "aéb", characters [1, 2)
    // become bytes [1, 3).
    size_t from = starts[size_t(start)], to = end == n ? s.size() : starts[size_t(end)];
    return s.substr(from, to - from);
}

std::pair<int, int> UnitAround(const std::string& s, int offset, TextUnit unit, int which) {
    int n = Utf8Length(s);
    offset = std::clamp(offset, 0, n);
    if (unit == TextUnit::Char) {
        int at = offset + which;
        // At the end of the text there is no character to return, so "at" gives the empty range
        // {n, n}, while "after" gives {-1, -1}.
        if (at < 0 || at >= n) return which == 0 ? std::pair<int, int>{n, n} : std::pair<int, int>{-1, -1};
        return {at, at + 1};
    }
    std::vector<std::pair<int, int>> units = Units(s, unit);
    // Starting from the last unit covers an offset equal to the length, which lies in no range:
    // offset 5 in "ab cd" belongs to {3, 5}.
    int at = int(units.size()) - 1;
    for (int i = 0; i < int(units.size()); ++i)
        if (offset < units[size_t(i)].second) {
            at = i;
            break;
        }
    int want = at + which;
    if (want < 0 || want >= int(units.size())) return {-1, -1};
    return units[size_t(want)];
}

}  // namespace w32::a11y
