// Laying out the window manager's own dialogs (message boxes, the folder browser) in pixels from
// the text measures of the front end, so that one layout serves the desktop's font and the
// terminal's cells alike.
#pragma once
#include <string>
#include <vector>

namespace w32 {

// Width in pixels of one line of dialog text, as the active front end shows it.
int TextWidthOnScreen(const std::string& ansi);
// Breaks ANSI text into lines no wider than `width` pixels: at spaces, a word too long for a line
// broken at a character, line feeds kept, a carriage return before a line feed dropped.
std::vector<std::string> WrapToWidth(const std::string& ansi, int width);
// The widest of the lines.
int WidestLine(const std::vector<std::string>& lines);

}  // namespace w32
