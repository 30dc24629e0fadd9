// The script front end (W32_SCRIPT=FILE): the user's actions read from a file, one a line, '#'
// starting a comment. Each time a window waits for input the next action is played on it. A
// mismatch, a failed action or a script that runs out is reported on standard error and in the
// trace, and the waiting window then ends as its close box would. The screen is painted only for
// `snapshot`: as text, exactly as the terminal would show it without colour, or for a .png file as
// the desktop draws the window.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "cells.h"
#include "font.h"
#include "front_ends.h"
#include "host/codepage.h"
#include "host/trace.h"
#include "painter.h"
#include "render.h"
#include "render_edit.h"
#include "render_tree.h"
#include "shell32/browse.h"
#include "user32/dialog_input.h"
#include "user32/dialog_state.h"

namespace w32 {
namespace {

struct Action {
    int line = 0;
    std::string source;               // the line as written
    std::vector<std::string> words;   // words and quoted strings (UTF-8), quotes removed
    std::vector<bool> quoted;
    std::string error;                // a line that could not be read
};

Action ParseLine(int lineNo, const std::string& raw) {
    Action a;
    a.line = lineNo;
    a.source = raw;
    size_t i = 0;
    while (i < raw.size()) {
        char c = raw[i];
        if (std::isspace((unsigned char)c)) {
            ++i;
            continue;
        }
        if (c == '#') break;
        if (c == '"') {
            std::string s;
            ++i;
            bool closed = false;
            while (i < raw.size()) {
                if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\')) {
                    s.push_back(raw[i + 1]);
                    i += 2;
                } else if (raw[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    s.push_back(raw[i++]);
                }
            }
            if (!closed) a.error = "unterminated string";
            a.words.push_back(s);
            a.quoted.push_back(true);
        } else {
            size_t start = i;
            while (i < raw.size() && !std::isspace((unsigned char)raw[i])) ++i;
            a.words.push_back(raw.substr(start, i - start));
            a.quoted.push_back(false);
        }
    }
    return a;
}

std::string Lower(std::string s) {
    for (auto& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

bool ParseKey(const std::string& name, KeyPress& k) {
    std::string n = Lower(name);
    static const std::pair<const char*, KeyName> named[] = {
        {"enter", KeyName::Enter},   {"escape", KeyName::Escape}, {"tab", KeyName::Tab},
        {"shift+tab", KeyName::ShiftTab}, {"space", KeyName::Space}, {"up", KeyName::Up},
        {"down", KeyName::Down},     {"left", KeyName::Left},     {"right", KeyName::Right},
        {"home", KeyName::Home},     {"end", KeyName::End},       {"backspace", KeyName::Backspace},
        {"delete", KeyName::Delete}, {"pageup", KeyName::PageUp}, {"pagedown", KeyName::PageDown},
    };
    bool shift = n.rfind("shift+", 0) == 0 && n != "shift+tab";
    if (shift) n.erase(0, 6);
    for (auto& [text, key] : named)
        if (n == text) {
            // Shift goes with the keys that extend a field's selection.
            if (shift && key != KeyName::Left && key != KeyName::Right && key != KeyName::Home && key != KeyName::End)
                return false;
            k.key = key;
            k.shift = shift;
            return true;
        }
    if (n.size() == 5 && n.rfind("alt+", 0) == 0 && std::isalnum((unsigned char)n[4])) {
        k.alt = true;
        k.key = KeyName::Char;
        k.ch = n[4];
        return true;
    }
    return false;
}

int ControlId(const std::string& word, bool* ok) {
    std::string w = Lower(word);
    *ok = true;
    if (w == "ok") return IDOK;
    if (w == "cancel") return IDCANCEL;
    if (w == "yes") return IDYES;
    if (w == "no") return IDNO;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end) *ok = false;
    return int(v);
}

class ScriptFrontEnd : public FrontEnd {
public:
    explicit ScriptFrontEnd(std::vector<Action> actions) : actions_(std::move(actions)) {}
    const char* Name() const override { return "script"; }
    int Columns() const override { return kDefaultColumns; }
    int Rows() const override { return kDefaultRows; }
    void Redraw() override {}

    void WindowClosing(Window* w) override {
        // Every picture asked for this window (as text and as PNG, say), each once.
        for (auto it = pendingSnapshots_.begin(); it != pendingSnapshots_.end();) {
            if (it->first != AnsiToUtf8(w->text)) {
                ++it;
                continue;
            }
            std::string file = it->second;
            it = pendingSnapshots_.erase(it);
            TraceEvent("snapshot", {{"file", TraceValue::Utf8(file)}, {"caption", TraceValue(w->text.c_str())}});
            std::string why;
            if (!WriteSnapshot(file, w, &why))
                std::fprintf(stderr, "w32 script: cannot write snapshot %s: %s\n", file.c_str(), why.c_str());
        }
    }
    void Bell() override {}
    // Snapshots are text or pixels: a layout must hold its texts in both.
    int TextWidth(const std::string& ansi) const override {
        return std::max(DialogTextWidth(ansi), PixelsForCharacters(TextCells(AnsiToUtf8(ansi))));
    }
    // ... and a field's caret and the tree's selection must be in view in both.
    bool EditRunFits(const Window* edit, const std::string& ansiRun) const override {
        return EditRunFitsPixels(edit, ansiRun) && EditRunFitsCells(edit, ansiRun);
    }
    int ListLinesShown(const Window* list) const override {
        return std::min(TreeRowsInPixels(list), ListLinesInCells(list));
    }

    bool NextAction(Window* modal) override {
        if (next_ >= actions_.size()) {
            Report(modal, nullptr, "the script ran out while this window waits for input");
            return false;
        }
        const Action& a = actions_[next_++];
        TraceEvent("action", {{"line", TraceValue(a.line)}, {"text", TraceValue::Utf8(a.source)}});
        std::string problem = Play(modal, a);
        if (problem.empty()) return true;
        Report(modal, &a, problem);
        // The actions that followed belonged to the window that was expected.
        if (a.words[0] == "expect")
            while (next_ < actions_.size() && actions_[next_].words[0] != "expect") ++next_;
        return false;
    }

private:
    void Report(Window* modal, const Action* a, const std::string& problem) {
        std::string where = a ? "line " + std::to_string(a->line) + ": " : "";
        std::string window = FrontKindOf(modal) + " \"" + AnsiToUtf8(modal->text) + "\"";
        std::fprintf(stderr, "w32 script: %s%s (%s); the window is closed\n", where.c_str(), problem.c_str(), window.c_str());
        TraceEvent("script-error", {{"line", TraceValue(a ? a->line : 0)},
                                    {"problem", TraceValue::Utf8(problem)},
                                    {"kind", TraceValue::Utf8(FrontKindOf(modal))},
                                    {"caption", TraceValue(modal->text.c_str())}});
    }

    std::string Play(Window* modal, const Action& a) {
        if (!a.error.empty()) return a.error;
        const auto& w = a.words;
        const std::string& verb = w[0];
        auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
        if (verb == "expect") {
            if (w.size() != 3 || !a.quoted[2]) return "expect needs a kind and a \"caption\"";
            std::string caption = AnsiToUtf8(modal->text);
            if (w[1] != FrontKindOf(modal) || w[2] != caption)
                return "expected " + w[1] + " \"" + w[2] + "\" but " + FrontKindOf(modal) + " \"" + caption + "\" waits";
            return "";
        }
        if (verb == "type") {
            bool ok;
            int id = ControlId(arg(1), &ok);
            if (!ok || w.size() != 3 || !a.quoted[2]) return "type needs a control id and a \"text\"";
            Window* c = FindChild(modal, id);
            if (!c) return "no control " + arg(1) + " in this window";
            if (!TypeIntoControl(c, Utf8ToAnsi(w[2]))) return "control " + arg(1) + " takes no typing";
            return "";
        }
        if (verb == "paste") {
            if (w.size() != 2 || !a.quoted[1]) return "paste needs a \"text\"";
            PasteText(modal, Utf8ToAnsi(w[1]));
            return "";
        }
        if (verb == "click") {
            bool ok;
            int id = ControlId(arg(1), &ok);
            if (!ok || w.size() != 2) return "click needs a control id";
            Window* c = FindChild(modal, id);
            if (!c || !c->visible) return "no control " + arg(1) + " in this window";
            ClickControl(c, 0, 0);
            return "";
        }
        if (verb == "key") {
            KeyPress k;
            if (w.size() != 2 || !ParseKey(w[1], k)) return "unknown key '" + arg(1) + "'";
            DialogKey(modal, k);
            return "";
        }
        if (verb == "close") {
            PressCloseBox(modal);
            return "";
        }
        if (verb == "select") {
            if (FrontKindOf(modal) != "browser") return "select works only in the folder browser";
            if (w.size() == 3 && w[1] == "item" && a.quoted[2]) {
                std::string name = Utf8ToAnsi(w[2]);
                if (!DeliverMessage(modal, kBrowserSelectItem, 0, reinterpret_cast<LPARAM>(name.c_str())))
                    return "no item \"" + w[2] + "\" in the tree";
                return "";
            }
            if (w.size() != 2 || !a.quoted[1]) return "select needs a \"path\" or item \"name\"";
            std::string path = Utf8ToAnsi(w[1]);
            TraceEvent("select", {{"path", TraceValue(path.c_str())}});
            if (!DeliverMessage(modal, kBrowserSelectPath, 0, reinterpret_cast<LPARAM>(path.c_str())))
                return "no folder \"" + w[1] + "\" in the tree";
            return "";
        }
        if (verb == "snapshot") {
            // snapshot "FILE" when "CAPTION" closes: the picture just before that window goes away,
            // for windows that never wait for input (the progress dialog).
            if (w.size() == 5 && a.quoted[1] && w[2] == "when" && a.quoted[3] && w[4] == "closes") {
                pendingSnapshots_.emplace_back(w[3], w[1]);
                return "";
            }
            if (w.size() != 2 || !a.quoted[1]) return "snapshot needs a \"file\"";
            std::string why;
            if (!WriteSnapshot(w[1], modal, &why)) return "cannot write snapshot " + w[1] + ": " + why;
            return "";
        }
        return "unknown action '" + verb + "'";
    }

    // A file named *.png gets the window's pixel picture in its frame; any other the screen as
    // the terminal shows it, as text.
    static bool WriteSnapshot(const std::string& file, const Window* w, std::string* why) {
        if (file.size() >= 4 && Lower(file.substr(file.size() - 4)) == ".png") {
            PixelImage image;
            RenderFramedWindow(w, 1, image);
            return WritePng(image, file, why);
        }
        Screen screen(kDefaultColumns, kDefaultRows);
        PaintScreen(screen, PaintStyle{false, true});
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << screen.Text();
        if (!out) *why = "the file cannot be written";
        return bool(out);
    }

    std::vector<Action> actions_;
    size_t next_ = 0;
    std::vector<std::pair<std::string, std::string>> pendingSnapshots_;  // caption, file
};

}  // namespace

std::unique_ptr<FrontEnd> MakeScriptFrontEnd(const std::string& path, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "no dialog can be shown: cannot read the script W32_SCRIPT=" + path;
        return nullptr;
    }
    std::vector<Action> actions;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Action a = ParseLine(n, line);
        if (!a.words.empty()) actions.push_back(std::move(a));
    }
    return std::make_unique<ScriptFrontEnd>(std::move(actions));
}

}  // namespace w32
