// The text interface's units over a control's text: characters (Unicode code points, as AT-SPI
// counts offsets), words with the spaces after them, and lines; a reader asks for the one at,
// before or after an offset.
#pragma once
#include <string>
#include <utility>

namespace w32::a11y {

enum class TextUnit { Char, Word, Line };
// AT-SPI's boundary types (GetTextAtOffset and its kin) and granularities (GetStringAtOffset).
TextUnit UnitOfBoundary(unsigned boundary);
TextUnit UnitOfGranularity(unsigned granularity);

int Utf8Length(const std::string& utf8);                            // in characters
std::string Utf8Slice(const std::string& utf8, int start, int end);  // characters [start, end), clamped
// The unit at `offset`, and the one before and after it (-1, -1 when there is none); `which` is
// -1 for before, 0 for at, 1 for after.
std::pair<int, int> UnitAround(const std::string& utf8, int offset, TextUnit unit, int which);

}  // namespace w32::a11y
