// The folder browser's tree in the classic look: a sunken white list, items 16 pixels high with a
// small icon, dotted lines from each parent to its children, +/- boxes on branches, the selection
// in the highlight colour, and a vertical scroll bar when the items do not fit.
#include <algorithm>

#include "render_controls.h"
#include "render_tree.h"
#include "shell32/browse_tree.h"

namespace w32 {
namespace {

using namespace colours;

// Small pictures of 16 x 16, one character a pixel: '.' transparent.
struct Art {
    // DrawArt reads 16 characters from each string without looking for its end, so a row must not
    // be shorter.
    const char* rows[16];
};
// DrawArt skips '.' before asking for a colour. A letter without a case here comes out black.
uint32_t ArtColour(char ch) {
    switch (ch) {
        case 'k': return 0x000000;
        case 'y': return 0xFFFF00;
        case 'o': return 0xC0C000;
        case 'Y': return 0x808000;
        case 'w': return 0xFFFFFF;
        case 'g': return 0xC0C0C0;
        case 'G': return 0x808080;
        case 'b': return 0x0000FF;
        case 'B': return 0x000080;
        case 'c': return 0x00FFFF;
        case 'n': return 0x00C000;
        default: return 0;
    }
}

const Art kFolder = {{"................", "................", "..GGGGG.........", ".GyyyyyG........",
                      "GyyyyyyyGGGGGGG.", "GwwwwwwwwwwwwwGk", "GwyyyyyyyyyyyyGk", "GwyyyyyyyyyyyyGk",
                      "GwyyyyyyyyyyyyGk", "GwyyyyyyyyyyyyGk", "GwyyyyyyyyyyyyGk", "GwyyyyyyyyyyyyGk",
                      "GwyyyyyyyyyyyyGk", "GGGGGGGGGGGGGGGk", ".kkkkkkkkkkkkkkk", "................"}};
const Art kOpenFolder = {{"................", "................", "..GGGGG.........", ".GwwwwwG........",
                          "GwyyyyywGGGGGG..", "Gwyyyyyyyyyyyyk.", "GwyGGGGGGGGGGGGG", "GwGyyyyyyyyyyyyk",
                          "GwGyyyyyyyyyyyGk", "GGyyyyyyyyyyyyk.", "GGyyyyyyyyyyyGk.", "Gyyyyyyyyyyyyk..",
                          "GyyyyyyyyyyyGk..", "GGGGGGGGGGGGk...", ".kkkkkkkkkkk....", "................"}};
const Art kDesktop = {{"................", "................", ".kkkkkkkkkkkkkk.", ".kccccccccccccGk",
                       ".kcbbbbbbbbbbcGk", ".kcbnnbbbbbbbcGk", ".kcbnnbbbbbbbcGk", ".kcbbbbbbbbbbcGk",
                       ".kcbbbbbbbbbbcGk", ".kcbbbbbbbbbbcGk", ".kccccccccccccGk", ".kkkkkkkkkkkkkkk",
                       "......kggk......", "....kkkkkkkk....", "................", "................"}};
const Art kComputer = {{"................", "..kkkkkkkkkkkk..", "..kggggggggggk..", "..kgBBBBBBBBgk..",
                        "..kgBbbbbbbBgk..", "..kgBbbbbbbBgk..", "..kgBbbbbbbBgk..", "..kgBBBBBBBBgk..",
                        "..kggggggggggk..", "..kkkkkkkkkkkk..", "......kggk......", ".kkkkkkkkkkkkkk.",
                        ".kgggggggggnggk.", ".kGGGGGGGGGGGGk.", ".kkkkkkkkkkkkkk.", "................"}};
const Art kDrive = {{"................", "................", "................", "................",
                     "................", "..kkkkkkkkkkkk..", ".kwwwwwwwwwwwGk.", ".kwggggggggggGk.",
                     ".kwggggggggggGk.", ".kwgggggggnngGk.", ".kGGGGGGGGGGGGk.", "..kkkkkkkkkkkk..",
                     "................", "................", "................", "................"}};

void DrawArt(Canvas& c, int x, int y, const Art& art) {
    for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 16; ++px) {
            char ch = art.rows[py][px];
            if (ch != '.') c.Pixel(x + px, y + py, ArtColour(ch));
        }
}

const Art& ArtFor(const FolderItem* item) {
    switch (item->kind) {
        case ShellItemKind::Desktop: return kDesktop;
        case ShellItemKind::MyComputer: return kComputer;
        // The parent is tested before the expanded state, so an item directly under My Computer
        // keeps the drive picture when it is open.
        default: return item->parent && item->parent->kind == ShellItemKind::MyComputer ? kDrive
                        : item->expanded                                                  ? kOpenFolder
                                                                                          : kFolder;
    }
}

// Counts the parents up to the root: an item without a parent has depth 0, its children depth 1.
int Depth(const FolderItem* item) {
    int d = 0;
    for (const FolderItem* p = item->parent; p; p = p->parent) ++d;
    return d;
}

bool HasNextSibling(const FolderItem* item) {
    if (!item->parent) return false;
    const auto& sib = item->parent->children;
    // Siblings are compared by address with the last child, so the item must be the very object
    // its parent holds. The root has no siblings.
    return !sib.empty() && sib.back().get() != item;
}

// Dotted lines: every other pixel, aligned to the list so that lines of neighbouring rows join.
void DottedV(Canvas& c, int x, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        if ((x + y) % 2 == 0) c.Pixel(x, y, kShadow);
}
void DottedH(Canvas& c, int x0, int x1, int y) {
    for (int x = x0; x < x1; ++x)
        if ((x + y) % 2 == 0) c.Pixel(x, y, kShadow);
}

void Arrow(Canvas& c, const Rect& r, bool up, bool enabled) {
    c.Fill(r, kFace);
    RaisedEdge(c, r);
    // The arrow is four rows high and grows by one pixel on both sides per row. Downwards the rows
    // are taken in reverse, which puts the tip at the bottom.
    int cx = r.left + r.Width() / 2 - 1, cy = r.top + r.Height() / 2 - 2;
    uint32_t ink = enabled ? kText : kShadow;
    for (int i = 0; i < 4; ++i) {
        int y = up ? cy + i : cy + 3 - i;
        c.HLine(cx - i, cx + i + 1, y, ink);
    }
}

void ScrollBar(Canvas& c, const Rect& r, int total, int shown, int top) {
    // The track: a checker of white and the face colour.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) c.Pixel(x, y, (x + y) % 2 ? kHighlight : kFace);
    // Halving the height keeps the two arrow buttons from overlapping on a short bar: at height 20
    // they get 10 pixels each and no track remains.
    int arrow = std::min(16, r.Height() / 2);
    Arrow(c, Rect{r.left, r.top, r.right, r.top + arrow}, true, top > 0);
    Arrow(c, Rect{r.left, r.bottom - arrow, r.right, r.bottom}, false, top + shown < total);
    int track = r.Height() - 2 * arrow;
    if (track < 8 || total <= 0) return;
    // The thumb's share of the track is the shown share of the items, but at least 8 pixels. With
    // a bar 132 high, 40 items and 8 shown, the track is 100 and the thumb 20.
    int thumb = std::max(8, track * shown / total);
    int range = std::max(1, total - shown);
    // The thumb moves over what the track leaves free. In the same example top 16 of a range of 32
    // puts it 40 pixels down the track, and top 32 puts it at 80, flush with the lower arrow.
    int y = r.top + arrow + (track - thumb) * std::clamp(top, 0, range) / range;
    Rect t{r.left, y, r.right, y + thumb};
    c.Fill(t, kFace);
    RaisedEdge(c, t);
}

}  // namespace

namespace {
Rect ListArea(const Window* w) { return Rect{0, 0, w->Width(), w->Height()}.Inset(2); }
}  // namespace

// A partly visible row does not count, but the result is at least 1 even for a tiny control. A
// tree 100 high has a list of 96 and so 6 rows.
int TreeRowsInPixels(const Window* w) { return std::max(1, ListArea(w).Height() / kTreeItemHeight); }

TreeLayout LayOutTree(const Window* w) {
    TreeLayout l;
    const FolderTree* tree = StateOf<FolderTree>(w);
    Rect inner = ListArea(w);
    l.list = inner;
    if (!tree) return l;
    l.count = int(tree->visible.size());
    l.rows = TreeRowsInPixels(w);
    // The scroll bar takes its 16 pixels from the list, so drawing and hit testing both stop at
    // its left edge. When the items fit, its rectangle stays empty, which DrawTree tests.
    if (l.count > l.rows) {
        l.scrollBar = Rect{inner.right - 16, inner.top, inner.right, inner.bottom};
        l.list.right -= 16;
    }
    // Limits the position so that the last page stays full: with 10 items and 6 rows, top is at
    // most 4.
    l.top = std::clamp(tree->top, 0, std::max(0, l.count - l.rows));  // where the control keeps it
    return l;
}

int TreeItemX(int depth) { return 2 + depth * kTreeIndent; }

TreeHit HitTestTree(const Window* w, int x, int y) {
    TreeHit hit;
    TreeLayout l = LayOutTree(w);
    const FolderTree* tree = StateOf<FolderTree>(w);
    // The scroll bar lies outside the list, so a position on it yields line -1 as well.
    if (!tree || x < l.list.left || x >= l.list.right || y < l.list.top || y >= l.list.bottom) return hit;
    int line = l.top + (y - l.list.top) / kTreeItemHeight;
    if (line >= l.count) return hit;
    hit.line = line;
    int depth = Depth(tree->visible[size_t(line)]);
    // The box sits in the column of the parent's icon, one level to the left. At depth 1 with the
    // list at 2 its centre is x = 12, and 7 to 17 counts as a hit, a pixel more on either side
    // than the box drawn. This must agree with the column in DrawTree.
    int boxCentre = l.list.left + TreeItemX(depth - 1) + 8;
    hit.onButton = depth > 0 && x >= boxCentre - 5 && x <= boxCentre + 5;
    return hit;
}

void DrawTree(Canvas& c, const Window* top, const Window* w) {
    Rect r{0, 0, w->Width(), w->Height()};
    c.Fill(r, kWindow);
    SunkenEdge(c, r);
    const FolderTree* tree = StateOf<FolderTree>(w);
    if (!tree) return;
    TreeLayout l = LayOutTree(w);
    bool focused = ShowsFocus(top, w);
    Rect saved = c.Clip();
    c.SetClip(Rect{c.OriginX() + l.list.left, c.OriginY() + l.list.top, c.OriginX() + l.list.right,
                   c.OriginY() + l.list.bottom}.Intersect(saved));
    // One row more than fits whole is drawn, so that a remainder at the bottom shows the top of
    // the next item. The clip cuts it off.
    for (int i = 0; i < l.rows + 1 && l.top + i < l.count; ++i) {
        int line = l.top + i;
        const FolderItem* item = tree->visible[size_t(line)];
        int depth = Depth(item);
        int y = l.list.top + i * kTreeItemHeight, mid = y + kTreeItemHeight / 2;
        int x = l.list.left + TreeItemX(depth);
        // Lines: through the columns of ancestors that have more children below, then this item's own.
        const FolderItem* a = item->parent;
        // Here d is the depth of ancestor a, whose line runs in the column of its own parent. For
        // an item at depth 3 this checks the ancestors at depths 2 and 1. The root has no such
        // column, so the walk ends before it.
        for (int d = depth - 1; d >= 1 && a; --d, a = a->parent)
            if (HasNextSibling(a)) DottedV(c, l.list.left + TreeItemX(d - 1) + 8, y, y + kTreeItemHeight);
        if (depth > 0) {
            int col = l.list.left + TreeItemX(depth - 1) + 8;
            // The last child's line stops at the middle of the row and forms a corner; otherwise
            // it runs on to meet the next row.
            DottedV(c, col, y, HasNextSibling(item) ? y + kTreeItemHeight : mid);
            DottedH(c, col, x, mid);
            // A box only where the folder has subfolders (the tree looked when it listed the line).
            bool hasChildren = item->listed ? !item->children.empty() : item->hasSubfolders != 0;
            if (hasChildren) {
                // The box is filled after the lines are drawn, so that they do not show through
                // it.
                Rect box{col - 4, mid - 4, col + 5, mid + 5};
                c.Fill(box, kWindow);
                c.Frame(box, kShadow, kShadow);
                c.HLine(col - 2, col + 3, mid, kText);
                if (!item->expanded) c.VLine(col, mid - 2, mid + 3, kText);
            }
        }
        // This stub starts the line to the first child below. It is drawn before the icon, which
        // then covers it except where the picture is transparent.
        if (item->expanded && !item->children.empty()) DottedV(c, x + 8, mid, y + kTreeItemHeight);
        DrawArt(c, x, y, ArtFor(item));
        Label name = MakeLabel(item->name, false);
        int tx = x + 16 + 3;
        int tw = c.TextWidth(name.text, 0, name.text.size());
        Rect textBox{tx - 2, y, tx + tw + 2, y + kTreeItemHeight};
        bool sel = line == tree->selected;
        uint32_t ink = kText;
        if (sel) {
            // The browser's tree shows its selection always; in the highlight colour while it has the focus.
            c.Fill(textBox, focused ? kSelection : kFace);
            if (focused) ink = kSelectionText;
        }
        c.Text(tx, y + (kTreeItemHeight - kLineHeight) / 2, name.text, 0, name.text.size(), ink);
        if (sel && focused) c.FocusRect(textBox);
    }
    // The scroll bar lies beyond the list's clip, so the control's own clip must be back before it
    // is painted.
    c.SetClip(saved);
    if (!l.scrollBar.Empty()) ScrollBar(c, l.scrollBar, l.count, l.rows, l.top);
}

}  // namespace w32
