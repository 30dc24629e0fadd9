// Word wrapping by measured width, for the dialogs that the window manager lays out itself.
#include "text_layout.h"

#include <algorithm>

#include "frontend/frontend.h"
#include "host/codepage.h"

namespace w32 {
namespace {

// Breaks a word wider than the line at the last character that fits (at least one character).
size_t FittingPrefix(const std::string& word, int width) {
    unsigned cp = AnsiCodePage();
    size_t fit = 0, at = 0;
    while (at < word.size()) {
        // A lead byte takes its trail byte along, so a double-byte character is not split; a lead
        // byte at the very end of the word counts as one byte.
        size_t next = at + ((IsLeadByte(cp, (unsigned char)word[at]) && at + 1 < word.size()) ? 2 : 1);
        // The first character is accepted without measuring, so the caller advances even when the
        // width is less than one character.
        if (fit > 0 && TextWidthOnScreen(word.substr(0, next)) > width) break;
        fit = at = next;
    }
    return fit;
}

// Fills each line greedily. At one pixel a character and width 5, "ab cdefghi" gives "ab", then
// "cdefg", then "hi".
void WrapParagraph(std::string para, int width, std::vector<std::string>& lines) {
    std::string line;
    size_t i = 0;
    while (true) {
        while (i < para.size() && para[i] == ' ' && line.empty()) ++i;  // no line starts with spaces
        if (i >= para.size()) break;
        size_t end = para.find(' ', i);
        if (end == std::string::npos) end = para.size();
        std::string word = para.substr(i, end - i);
        std::string candidate = line.empty() ? word : line + " " + word;
        if (TextWidthOnScreen(candidate) <= width) {
            line = candidate;
            i = end;
            while (i < para.size() && para[i] == ' ') ++i;
            continue;
        }
        // The word is not consumed here: i stays where it is, and the next pass tries the word
        // again on an empty line.
        if (!line.empty()) {
            lines.push_back(line);
            line.clear();
            continue;
        }
        size_t fit = FittingPrefix(word, width);
        lines.push_back(word.substr(0, fit));
        i += fit;
    }
    // Pushed even when empty, so that a blank paragraph keeps its line.
    lines.push_back(line);
}

}  // namespace

int TextWidthOnScreen(const std::string& ansi) { return MeasureDialogText(ansi); }

std::vector<std::string> WrapToWidth(const std::string& text, int width) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!para.empty() && para.back() == '\r') para.pop_back();
        WrapParagraph(para, std::max(1, width), lines);
        if (nl == std::string::npos) break;
        // After a final line feed start equals the text's size, and one more pass adds an empty
        // last line.
        start = nl + 1;
    }
    return lines;
}

int WidestLine(const std::vector<std::string>& lines) {
    int w = 0;
    for (const auto& l : lines) w = std::max(w, TextWidthOnScreen(l));
    return w;
}

}  // namespace w32
