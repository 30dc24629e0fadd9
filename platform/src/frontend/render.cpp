// The renderer's entry points: a window's client area with its controls in template order, and
// the classic frame around it for snapshots.
#include "render.h"

#include <algorithm>

#include "canvas.h"
#include "render_controls.h"
#include "user32/window.h"

namespace w32 {
namespace {

// Paints a window tree into a pixel buffer, alone or inside a frame. Both entry points size the
// buffer, put a canvas over it and end in DrawClient, which fills the background and then walks
// the children recursively, parents before their children. The framed variant paints border and
// caption first and passes the client's offset. Layout is computed at scale 1. The canvas carries
// the clip and origin between steps, so both are set again before a control is painted.
void Allocate(PixelImage& out, int w, int h, int scale) {
    out.width = std::max(0, w) * scale;
    out.height = std::max(0, h) * scale;
    out.pixels.assign(size_t(out.width) * size_t(out.height), colours::kFace);
}

// Draws the children of `parent` whose client area starts at (x, y) in the picture.
void DrawChildren(Canvas& c, const Window* top, const Window* parent, int x, int y, const Rect& clip) {
    for (const Window* child : parent->children) {
        if (!child->visible) continue;
        Rect r{x + child->rect.left, y + child->rect.top, x + child->rect.right, y + child->rect.bottom};
        // The clip narrows with depth, but the origin stays at the child's true corner. A child
        // spanning 90 to 120 in a parent 100 wide is clipped to 90 to 100 and still lays itself
        // out 30 wide.
        Rect childClip = r.Intersect(clip);
        if (childClip.Empty()) continue;
        c.SetClip(childClip);
        c.SetOrigin(r.left, r.top);
        DrawControl(c, top, child);
        if (!child->children.empty()) DrawChildren(c, top, child, r.left, r.top, childClip);
    }
}

void DrawClient(Canvas& c, const Window* top, int x, int y, int w, int h) {
    Rect client{x, y, x + w, y + h};
    // The client rectangle is in picture coordinates, so the origin must be zero for this fill.
    c.SetOrigin(0, 0);
    c.SetClip(client);
    c.Fill(client, colours::kFace);
    DrawChildren(c, top, top, x, y, client);
}

// The close box: a small raised button with a cross.
void DrawCloseBox(Canvas& c, const Rect& r) {
    c.Fill(r, colours::kFace);
    c.Frame(r, colours::kHighlight, colours::kDarkShadow);
    c.Frame(r.Inset(1), colours::kLight, colours::kShadow);
    // The cross is 8 by 7 pixels, two strokes that meet in row 3. In a box of 16 by 14 it starts 4
    // pixels in and 3 down.
    int cx = r.left + (r.Width() - 8) / 2, cy = r.top + (r.Height() - 7) / 2;
    for (int i = 0; i < 7; ++i) {
        c.Fill(Rect{cx + i, cy + i, cx + i + 2, cy + i + 1}, colours::kText);
        c.Fill(Rect{cx + 6 - i, cy + i, cx + 8 - i, cy + i + 1}, colours::kText);
    }
}

}  // namespace

void RenderClientArea(const Window* top, int scale, PixelImage& out) {
    scale = std::max(1, scale);
    RECT cr = ClientRectOnScreen(top);
    int w = cr.right - cr.left, h = cr.bottom - cr.top;
    Allocate(out, w, h, scale);
    if (out.pixels.empty()) return;
    Canvas c(out, scale);
    DrawClient(c, top, 0, 0, w, h);
}

void RenderFramedWindow(const Window* top, int scale, PixelImage& out) {
    scale = std::max(1, scale);
    RECT cr = ClientRectOnScreen(top);
    int w = cr.right - cr.left, h = cr.bottom - cr.top;
    bool captioned = HasFrame(top);
    int b = kFramedBorder, cap = captioned ? kFramedCaption : 0;
    int W = w + 2 * b, H = h + 2 * b + cap;
    Allocate(out, W, H, scale);
    Canvas c(out, scale);
    // The dialog frame: raised outer edge, then the face.
    c.Frame(Rect{0, 0, W, H}, colours::kLight, colours::kDarkShadow);
    c.Frame(Rect{1, 1, W - 1, H - 1}, colours::kHighlight, colours::kShadow);
    if (captioned) {
        bool active = top->enabled;
        // The bar stops a pixel short of the caption height: with border 3 and caption 19 it
        // covers rows 3 to 20, and the client starts at row 22.
        Rect bar{b, b, W - b, b + cap - 1};
        uint32_t from = active ? colours::kCaptionFrom : colours::kInactiveFrom;
        uint32_t to = active ? colours::kCaptionTo : colours::kInactiveTo;
        for (int x = bar.left; x < bar.right; ++x) {
            // t runs from 0 to 256, so the last column gets exactly the end colour. A bar one
            // pixel wide would divide by zero.
            int t = bar.Width() > 1 ? (x - bar.left) * 256 / (bar.Width() - 1) : 0;
            auto mix = [&](int shift) {
                int a = int((from >> shift) & 0xFF), z = int((to >> shift) & 0xFF);
                return uint32_t(a + (z - a) * t / 256) << shift;
            };
            c.VLine(x, bar.top, bar.bottom, mix(16) | mix(8) | mix(0));
        }
        Label title = MakeLabel(top->text, false);
        int closeW = (top->style & WS_SYSMENU) ? 16 + 2 : 0;
        c.SetClip(Rect{bar.left, bar.top, bar.right - closeW - 2, bar.bottom});
        uint32_t ink = active ? colours::kSelectionText : colours::kInactiveCaptionText;
        int ty = bar.top + (bar.Height() - kLineHeight) / 2;
        // The caption's text is bold: the same line drawn twice, a pixel apart.
        c.Text(bar.left + 3, ty, title.text, 0, title.text.size(), ink);
        c.Text(bar.left + 4, ty, title.text, 0, title.text.size(), ink);
        // The close box lies to the right of the title's clip, so the clip is widened first.
        c.SetClip(Rect{0, 0, W, H});
        if (top->style & WS_SYSMENU) DrawCloseBox(c, Rect{bar.right - 2 - 16, bar.top + 2, bar.right - 2, bar.top + 2 + 14});
    }
    DrawClient(c, top, b, b + cap, w, h);
}

}  // namespace w32
