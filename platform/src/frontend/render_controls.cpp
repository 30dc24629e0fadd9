// The classic look of the static, edit, button and progress bar controls.
#include "render_controls.h"

#include <algorithm>

#include "comctl32/progress.h"
#include "icon.h"
#include "render_edit.h"
#include "user32/button_control.h"
#include "user32/dialog_state.h"
#include "w32/commctrl.h"

namespace w32 {
namespace {

using namespace colours;

bool IsActive(const Window* top) { return top->enabled && top->visible; }

// Text that can be drawn grayed: a disabled control's text is etched, a white copy one pixel
// down and right under a gray one.
void LabelLine(Canvas& c, int x, int y, const Label& l, size_t b, size_t e, bool enabled, uint32_t ink = kText) {
    if (enabled) {
        c.Text(x, y, l.text, b, e, ink, l.mnemonic);
        return;
    }
    c.Text(x + 1, y + 1, l.text, b, e, kHighlight, l.mnemonic);
    c.Text(x, y, l.text, b, e, kShadow, l.mnemonic);
}

void DrawIcon(Canvas& c, const Window* w) {
    IconPixels icon;
    if (!LoadIconPixels(w->instance, w->text, icon) || icon.width == 0) return;
    // An icon control takes its icon's size; pictures that are not 32 x 32 are drawn at 32 x 32.
    if (icon.width == 32 && icon.height == 32) {
        c.Picture(0, 0, 32, 32, icon.argb);
        return;
    }
    std::vector<uint32_t> sized(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) sized[size_t(y * 32 + x)] = icon.argb[size_t((y * icon.height / 32) * icon.width + x * icon.width / 32)];
    c.Picture(0, 0, 32, 32, sized);
}

void DrawStatic(Canvas& c, const Window* w) {
    DWORD type = w->style & SS_TYPEMASK;
    if (type == SS_ICON) {
        DrawIcon(c, w);
        return;
    }
    Label l = MakeLabel(w->text, !(w->style & SS_NOPREFIX));
    int width = w->Width();
    std::vector<TextLine> lines;
    if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) lines.push_back({0, l.text.size()});
    else lines = WrapText(l.text, width, DialogFont::At(1));
    int y = 0;
    for (const TextLine& line : lines) {
        if (y >= w->Height()) break;
        int x = 0;
        int lw = c.TextWidth(l.text, line.begin, line.end);
        if (type == SS_CENTER) x = (width - lw) / 2;
        else if (type == SS_RIGHT) x = width - lw;
        LabelLine(c, x, y, l, line.begin, line.end, w->enabled);
        y += kLineHeight;
    }
}

void DrawButton(Canvas& c, const Window* top, const Window* w) {
    Rect r{0, 0, w->Width(), w->Height()};
    bool isDefault = LooksDefault(top, w);
    bool focused = ShowsFocus(top, w);
    c.Fill(r, kFace);
    if (isDefault) {
        c.Frame(r, kText, kText);
        r = r.Inset(1);
    }
    if (IsPressed(w)) {
        c.Frame(r, kShadow, kShadow);
    } else {
        RaisedEdge(c, r);
    }
    Label l = MakeLabel(w->text, true);
    int tw = c.TextWidth(l.text, 0, l.text.size());
    int shift = IsPressed(w) ? 1 : 0;
    int x = (w->Width() - tw) / 2 + shift, y = (w->Height() - kLineHeight) / 2 + shift;
    LabelLine(c, x, y, l, 0, l.text.size(), w->enabled);
    if (focused) c.FocusRect(Rect{0, 0, w->Width(), w->Height()}.Inset(isDefault ? 4 : 3));
}

// A horizontal bar of blocks (the classic progress bar without PBS_SMOOTH): a thin sunken frame,
// and blocks two thirds as wide as the bar is high, two pixels apart.
void DrawProgress(Canvas& c, const Window* w) {
    Rect r{0, 0, w->Width(), w->Height()};
    c.Fill(r, kFace);
    c.Frame(r, kShadow, kHighlight);
    Rect in = r.Inset(2);
    if (in.Empty()) return;
    const ProgressState* bar = ProgressOf(w);
    if (!bar) return;
    int span = std::max(1, bar->hi - bar->lo);
    int filled = int((long long)std::clamp(bar->pos - bar->lo, 0, span) * in.Width() / span);
    if (w->style & PBS_SMOOTH) {
        c.Fill(Rect{in.left, in.top, in.left + filled, in.bottom}, kSelection);
        return;
    }
    int block = std::max(2, in.Height() * 2 / 3), gap = 2;
    for (int x = in.left; x < in.left + filled; x += block + gap)
        c.Fill(Rect{x, in.top, std::min(x + block, in.right), in.bottom}, kSelection);
}

}  // namespace

bool ShowsFocus(const Window* top, const Window* control) { return IsActive(top) && FocusIn(top) == control; }

bool LooksDefault(const Window* top, const Window* button) {
    // While a push button has the focus it is the one Enter presses, and it wears the frame.
    const Window* f = FocusIn(top);
    if (f && f->Kind() == ControlKind::Button && f->parent == top) return f == button;
    return button->id == DefaultIdOf(top);
}

void SunkenEdge(Canvas& c, const Rect& r) {
    c.Frame(r, kShadow, kHighlight);
    c.Frame(r.Inset(1), kDarkShadow, kLight);
}

void RaisedEdge(Canvas& c, const Rect& r) {
    c.Frame(r, kHighlight, kDarkShadow);
    c.Frame(r.Inset(1), kLight, kShadow);
}

void DrawControl(Canvas& c, const Window* top, const Window* w) {
    switch (w->Kind()) {
        case ControlKind::Static: DrawStatic(c, w); break;
        case ControlKind::Edit: DrawEdit(c, top, w); break;
        case ControlKind::Button: DrawButton(c, top, w); break;
        case ControlKind::Progress: DrawProgress(c, w); break;
        case ControlKind::Tree: DrawTree(c, top, w); break;
        default: break;
    }
}

}  // namespace w32
