// Message boxes: a dialog built in code with an icon, the text wrapped to a width that the screen
// allows and the buttons of its type, laid out in pixels from the front end's text measures.
// MB_YESNO has Yes as its default and ignores Escape and the close box (a script that runs out
// answers No); MB_OK answers OK to Enter, Escape and the close box.
// MessageBeep rings the front end's bell without waiting.
#include <algorithm>
#include <cstdio>

#include "messagebox.h"

#include "dialog.h"
#include "dialog_state.h"
#include "frontend/frontend.h"
#include "host/codepage.h"
#include "host/trace.h"
#include "user32/system_icons.h"
#include "user32/text_layout.h"

namespace w32 {
namespace {

// Pixels of the box's layout.
constexpr int kMargin = 11;       // around the icon, the text and the buttons
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;      // between the icon and the text
constexpr int kButtonWidth = 75;  // 50 x 14 dialog units
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kLine = 13;

// The widest the text may be: five eighths of the screen (at least 480 pixels), and never wider
// than the screen leaves room for.
int TextLimit(int textLeft) {
    int screen = GetSystemMetrics(SM_CXSCREEN);
    int room = screen - 2 * kFrameX - textLeft - kMargin;
    return std::max(60, std::min(room, std::max(screen * 5 / 8, 480)));
}

INT_PTR CALLBACK MessageBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg != WM_COMMAND || HIWORD(wp) != BN_CLICKED) return FALSE;
    Window* w = GetWindow(h);
    int id = LOWORD(wp);
    if (id == IDCANCEL) {
        // Only a box with a button that can cancel answers to Escape and the close box.
        if (FindChild(w, IDCANCEL)) EndDialog(h, IDCANCEL);
        else if (FindChild(w, IDOK) && !FindChild(w, IDNO)) EndDialog(h, IDOK);
        return TRUE;
    }
    if (FindChild(w, id)) EndDialog(h, id);
    return TRUE;
}

}  // namespace

DialogTemplate MessageBoxTemplate(const std::string& text, const std::string& caption, UINT type) {
    UINT buttons = type & MB_TYPEMASK;
    UINT iconType = type & MB_ICONMASK;
    std::vector<std::pair<int, std::string>> labels;
    if (buttons == MB_YESNO) labels = {{IDYES, "&Yes"}, {IDNO, "&No"}};
    else if (buttons == MB_OKCANCEL) labels = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    else labels = {{IDOK, "OK"}};

    int textLeft = iconType ? kMargin + kIconSize + kIconGap : kMargin;
    std::vector<std::string> lines = WrapToWidth(text, TextLimit(textLeft));
    int textW = WidestLine(lines), textH = int(lines.size()) * kLine;
    // A short text stands level with the middle of the icon.
    int textTop = iconType && textH < kIconSize ? kMargin + (kIconSize - textH) / 2 : kMargin;
    int bodyBottom = std::max(textTop + textH, iconType ? kMargin + kIconSize : 0);
    int buttonsW = int(labels.size()) * kButtonWidth + (int(labels.size()) - 1) * kButtonGap;
    // Wide enough for the text, the buttons, and the caption with its close box.
    int captionW = TextWidthOnScreen(caption) * 9 / 8 + 40;
    int clientW = std::max({textLeft + textW + kMargin, buttonsW + 2 * kMargin, captionW});
    int buttonTop = bodyBottom + kMargin + 2;
    int clientH = buttonTop + kButtonHeight + kMargin;

    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.caption = caption;
    t.inPixels = true;
    t.cx = short(clientW);
    t.cy = short(clientH);
    if (iconType)
        t.items.push_back(PixelItem("Static", "#" + std::to_string(SystemIconFor(iconType)), SS_ICON, -1, kMargin, kMargin,
                                    kIconSize, kIconSize));
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    t.items.push_back(PixelItem("Static", joined, SS_LEFT | SS_NOPREFIX, -1, textLeft, textTop, textW, textH));
    int x = (clientW - buttonsW) / 2;
    bool first = true;
    for (auto& [id, label] : labels) {
        t.items.push_back(PixelItem("Button", label, WS_TABSTOP | (first ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), id, x,
                                    buttonTop, kButtonWidth, kButtonHeight));
        x += kButtonWidth + kButtonGap;
        first = false;
    }
    return t;
}

}  // namespace w32

using namespace w32;

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";
    TraceEvent("message", {{"caption", TraceValue(title.c_str())}, {"text", TraceValue(body.c_str())},
                           {"type", TraceValue(type)}});
    int answer = 0;
    Window* ownerWindow = owner ? GetWindow(owner) : nullptr;
    if (owner && !ownerWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    } else if (!ActiveFrontEnd()) {
        // Nobody can answer; the text is not lost all the same.
        std::fprintf(stderr, "w32: message box \"%s\" not shown: %s\n", title.c_str(), body.c_str());
    } else {
        DialogTemplate t = MessageBoxTemplate(body, title, type);
        Window* box = CreateDialogWindow(nullptr, t, ownerWindow, MessageBoxProc, 0, true);
        if (box) {
            DialogState& d = *DialogOf(box);
            d.frontKind = "message";
            d.closeResult = (type & MB_TYPEMASK) == MB_YESNO ? IDNO : (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
            d.closeEnabled = (type & MB_TYPEMASK) != MB_YESNO;  // a question must be answered
            // Centred on the screen.
            int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
            SetWindowPos(box->handle, HWND_TOP, (cx - box->Width()) / 2, (cy - box->Height()) / 2, 0, 0, SWP_NOSIZE);
            // An error stays readable after the program ends and the terminal is given back.
            if ((type & MB_ICONMASK) == MB_ICONERROR)
                if (FrontEnd* fe = ExistingFrontEnd()) fe->KeepAfterRestore(AnsiToUtf8(title) + ": " + AnsiToUtf8(body));
            answer = int(RunModalDialog(box));
        }
    }
    TraceEvent("answer", {{"caption", TraceValue(title.c_str())}, {"answer", TraceValue(answer)}});
    W32_TRACE("MessageBoxA", answer, static_cast<const void*>(owner), text, caption, type);
    return answer;
}

BOOL WINAPI MessageBeep(UINT type) {
    TraceEvent("beep", {{"type", TraceValue(type)}});
    if (FrontEnd* fe = ExistingFrontEnd()) fe->Bell();
    W32_TRACE("MessageBeep", TRUE, type);
    return TRUE;
}
