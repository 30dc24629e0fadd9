// Message boxes: a dialog built in code with an icon, the text wrapped to at most 60 columns and
// the buttons of its type. MB_YESNO has Yes as its default and ignores Escape and the close box
// (a script that runs out answers No); MB_OK answers OK to Enter, Escape and the close box.
// MessageBeep rings the front end's bell without waiting.
#include <algorithm>
#include <cstdio>

#include "dialog.h"
#include "frontend/frontend.h"
#include "host/codepage.h"
#include "host/trace.h"
#include "user32/system_icons.h"

namespace w32 {
namespace {

constexpr int kMaxTextColumns = 60;


std::vector<std::string> WrapLines(const std::string& text, int width) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!para.empty() && para.back() == '\r') para.pop_back();
        while (int(para.size()) > width) {
            size_t cut = para.rfind(' ', size_t(width));
            if (cut == std::string::npos || cut == 0) cut = size_t(width);
            lines.push_back(para.substr(0, cut));
            para.erase(0, cut);
            while (!para.empty() && para[0] == ' ') para.erase(0, 1);
        }
        lines.push_back(para);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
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

DialogTemplate BuildMessageBox(const std::string& text, const std::string& caption, UINT type) {
    UINT buttons = type & MB_TYPEMASK;
    UINT iconType = type & MB_ICONMASK;
    std::vector<std::pair<int, std::string>> labels;
    if (buttons == MB_YESNO) labels = {{IDYES, "&Yes"}, {IDNO, "&No"}};
    else if (buttons == MB_OKCANCEL) labels = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    else labels = {{IDOK, "OK"}};

    std::vector<std::string> lines = WrapLines(text, kMaxTextColumns);
    int textCols = 0;
    for (auto& l : lines) textCols = std::max(textCols, int(l.size()));
    int textRows = int(lines.size());
    int iconCols = iconType ? 10 : 0;
    const int buttonCols = 10, gap = 2;
    int buttonsCols = int(labels.size()) * buttonCols + (int(labels.size()) - 1) * gap;
    int clientCols = std::max({iconCols + textCols + 4, buttonsCols + 4, int(caption.size()) + 8});
    clientCols = std::min(clientCols, 78);
    int textTop = 1;
    int bodyRows = std::max(textRows, iconType ? 3 : 0);
    int buttonRow = textTop + bodyRows + 1;
    int clientRows = buttonRow + 2 + 1;

    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.caption = caption;
    t.cx = ColsToDu(clientCols);
    t.cy = RowsToDu(clientRows);
    if (iconType)
        t.items.push_back(CellItem("Static", "#" + std::to_string(SystemIconFor(iconType)), SS_ICON, -1, 2, textTop, 6, 3));
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    t.items.push_back(CellItem("Static", joined, SS_LEFT | SS_NOPREFIX, -1, iconCols + 2, textTop, textCols + 1, textRows));
    int col = (clientCols - buttonsCols) / 2;
    bool first = true;
    for (auto& [id, label] : labels) {
        t.items.push_back(CellItem("Button", label, WS_TABSTOP | (first ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), id, col,
                               buttonRow, buttonCols, 2));
        col += buttonCols + gap;
        first = false;
    }
    return t;
}

}  // namespace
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
        DialogTemplate t = BuildMessageBox(body, title, type);
        Window* box = CreateDialogWindow(nullptr, t, ownerWindow, MessageBoxProc, 0, true);
        if (box) {
            box->frontKind = "message";
            box->closeResult = (type & MB_TYPEMASK) == MB_YESNO ? IDNO : (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
            box->closeEnabled = (type & MB_TYPEMASK) != MB_YESNO;  // a question must be answered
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
