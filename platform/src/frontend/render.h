// The software renderer: draws a top-level window with all its children into a pixel buffer in
// the classic look, at the window manager's pixel sizes times an integer scale. The desktop front
// end shows these pictures in its windows; the script front end writes them as PNG snapshots. The
// renderer only reads the window manager's state. Input that must know where things are drawn
// finds the geometry beside the painters: render_edit.h (the character under the mouse in a field)
// and render_tree.h (the item and +/- box under the mouse in the folder tree).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace w32 {

struct Window;

struct PixelImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row, top first
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The client area of a top-level window with its children; the picture is the client size times
// `scale`. A window is drawn as active (focus and selection shown) while it is enabled.
void RenderClientArea(const Window* top, int scale, PixelImage& out);
// The same inside a classic frame: border, caption bar with the title and the close box.
void RenderFramedWindow(const Window* top, int scale, PixelImage& out);
// Where the client area starts inside the framed picture, in pixels at scale 1.
constexpr int kFramedBorder = 3;
constexpr int kFramedCaption = 19;  // the caption bar and the line below it
// Writes an 8-bit RGB PNG. False with a reason when the file cannot be written.
bool WritePng(const PixelImage& image, const std::string& path, std::string* why);

}  // namespace w32
