// The front end shows the windows and plays the user: a script when W32_SCRIPT names one, native
// windows on the desktop when a display is reachable, the terminal (ncurses) when standard input
// and output are a terminal, otherwise none, in which case no dialog can be made. W32_FRONTEND
// (desktop or terminal) forces a choice. Only the modal loops ask the front end for input.
#pragma once
#include <string>

namespace w32 {

struct Window;

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    virtual const char* Name() const = 0;
    virtual int Columns() const = 0;
    virtual int Rows() const = 0;
    // The screen in pixels, as GetSystemMetrics gives it: the character grid's size in pixels,
    // or the display's size for the desktop.
    virtual int ScreenWidth() const;
    virtual int ScreenHeight() const;
    // The windows changed: show the new picture (the terminal at once, a script keeps it for snapshots).
    virtual void Redraw() = 0;
    // UpdateWindow painted a window: its picture is on the screen when the call returns, whatever
    // a front end holds back otherwise.
    virtual void PaintNow() { Redraw(); }
    // The thread is about to wait for something slower than a redraw (a sync, a busy store, a
    // slow disk): a change still held back goes on the screen first.
    virtual void BeforeWaiting() {}
    // Plays one user action on the modal window `modal`. Returns false when no more input can come
    // (the script ran out, the terminal closed); the modal loop then ends the window as its close box would.
    virtual bool NextAction(Window* modal) = 0;
    virtual void Bell() = 0;
    // Width in pixels of a line of dialog text as this front end shows it; the window manager lays
    // out its own dialogs (message boxes, the folder browser) with it. By default the dialog font's.
    virtual int TextWidth(const std::string& ansi) const;
    // How this front end shows a control, for the window manager, which keeps a field's caret and
    // the tree's selection in view: whether a run of an edit control's text fits in its text area
    // with room for the caret after it, and how many lines of a list (the folder tree) show at
    // once. By default as the renderer draws them.
    virtual bool EditRunFits(const Window* edit, const std::string& ansiRun) const;
    virtual int ListLinesShown(const Window* list) const;
    // A shown top-level window is about to be destroyed (a script may take its picture).
    virtual void WindowClosing(Window* w) {}
    // Drops input typed ahead for a window that went away.
    virtual void FlushTypeahead() {}
    // Text that must still be readable after the windows are gone (an error box): the terminal
    // writes it to standard error once it has been given back.
    virtual void KeepAfterRestore(const std::string& utf8) {}
    // Gives the terminal back as it was found; called on every way out of the process.
    virtual void Restore() {}
};

// The front end of this process, chosen on first use. Null when there is neither a terminal nor a
// script; the reason is written to standard error once.
FrontEnd* ActiveFrontEnd();
// The front end if one has been chosen already, without choosing one.
FrontEnd* ExistingFrontEnd();
// Width in pixels of a line of dialog text on the active front end (the dialog font's without one).
int MeasureDialogText(const std::string& ansi);
// The front end's measures of controls (FrontEnd::EditRunFits, ListLinesShown); the renderer's
// while no front end has been chosen.
bool EditRunFitsOnScreen(const Window* edit, const std::string& ansiRun);
int ListLinesOnScreen(const Window* list);
// Screen size in cells: the front end's, or 80 x 24 without one.
int ScreenColumns();
int ScreenRows();
// Screen size in pixels: the front end's, or that of 80 x 24 cells without one.
int ScreenWidthPixels();
int ScreenHeightPixels();

}  // namespace w32
