// The front end shows the windows and plays the user: the terminal (ncurses) when standard input
// and output are a terminal, a script when W32_SCRIPT names one, otherwise none, in which case no
// dialog can be made. Only the modal loops ask the front end for input.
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
    // The windows changed: show the new picture (the terminal at once, a script keeps it for snapshots).
    virtual void Redraw() = 0;
    // Plays one user action on the modal window `modal`. Returns false when no more input can come
    // (the script ran out, the terminal closed); the modal loop then ends the window as its close box would.
    virtual bool NextAction(Window* modal) = 0;
    virtual void Bell() = 0;
    // Width in pixels of a line of dialog text as this front end shows it; the window manager lays
    // out its own dialogs (message boxes, the folder browser) with it. By default the dialog font's.
    virtual int TextWidth(const std::string& ansi) const;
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
// Screen size in cells: the front end's, or 80 x 24 without one.
int ScreenColumns();
int ScreenRows();

}  // namespace w32
