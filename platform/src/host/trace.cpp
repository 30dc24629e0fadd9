// Writes trace lines with one write() each, so that lines of a killed process are never torn
// and two processes tracing into one file interleave whole lines.
#include "trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "codepage.h"
#include "host_ops.h"
#include "machine.h"

namespace w32 {
namespace {

// The trace file of the machine's processes (a machine switch in tests may switch it). It is
// written with the host's real calls: the machine's faults and recorders never see the trace.
struct TraceState {
    // Held for the whole of a line, so that a line needing a second write() is not split by
    // another thread's.
    std::mutex lock;
    // Stays -1 when tracing is off; set only by the constructor.
    int fd = -1;
    TraceState() {
        const char* path = std::getenv("W32_TRACE");
        // An unset or empty W32_TRACE leaves tracing off. O_APPEND puts each write at the file's
        // current end, which lets several processes share it.
        if (path && *path) fd = RealHostOps().open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    ~TraceState() {
        if (fd >= 0) RealHostOps().close(fd);
    }
};

TraceState& State() { return Machine::Get().Context().Slot<TraceState>(); }

int TraceFd() { return State().fd; }

// Needs an open descriptor: both callers check TraceEnabled() first. The newline joins the text
// before writing, so that one write() can carry both.
void WriteLine(std::string line) {
    line.push_back('\n');
    TraceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = RealHostOps().write(state.fd, p, left);
        if (n <= 0) break;
        // After a short write the loop goes on with the rest: if 60 of 100 bytes were taken, p
        // moves by 60 and 40 are left.
        p += n;
        left -= size_t(n);
    }
}
}  // namespace

std::string JsonQuote(std::string_view s) {
    std::string out = "\"";
    // Unsigned, because a UTF-8 byte such as 0xC3 would be negative as a signed char and pass the
    // test for control characters.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(char(c));
                }
        }
    }
    out += "\"";
    return out;
}

TraceValue::TraceValue(const char* ansi) {
    json_ = ansi ? JsonQuote(AnsiToUtf8(ansi)) : "null";
}

TraceValue::TraceValue(const void* p) {
    json_ = p ? std::to_string(reinterpret_cast<uintptr_t>(p)) : "null";
}

TraceValue TraceValue::Utf8(std::string_view s) {
    TraceValue v;
    v.json_ = JsonQuote(s);
    return v;
}

TraceValue TraceValue::Ansi(std::string_view s) {
    TraceValue v;
    v.json_ = JsonQuote(AnsiToUtf8(s));
    return v;
}

// The text goes into the line unquoted and unchecked, so it must be one complete JSON value
// without a line break.
TraceValue TraceValue::Raw(std::string json) {
    TraceValue v;
    v.json_ = std::move(json);
    return v;
}

TraceValue TraceValue::Bytes(const void* data, size_t n) {
    static const char* hex = "0123456789abcdef";
    std::string s;
    const unsigned char* b = static_cast<const unsigned char*>(data);
    // Null data gives an empty string, whatever n is.
    for (size_t i = 0; b && i < n; ++i) {
        // High half first: 0x3f becomes "3f".
        s.push_back(hex[b[i] >> 4]);
        s.push_back(hex[b[i] & 15]);
    }
    return Utf8(s);
}

bool TraceEnabled() { return TraceFd() >= 0; }

void TraceWrite(const char* fn, std::initializer_list<TraceValue> args, const TraceValue& ret) {
    if (!TraceEnabled()) return;
    std::string line = "{\"fn\": " + JsonQuote(fn) + ", \"args\": [";
    bool first = true;
    for (const TraceValue& a : args) {
        if (!first) line += ", ";
        first = false;
        line += a.Json();
    }
    line += "], \"ret\": " + ret.Json() + "}";
    WriteLine(std::move(line));
}

void TraceEvent(const char* name, std::initializer_list<std::pair<const char*, TraceValue>> fields) {
    if (!TraceEnabled()) return;
    std::string line = "{\"event\": " + JsonQuote(name);
    // Each field brings its own leading comma, as "event" always stands before it; a repeated name
    // is written twice.
    for (const auto& f : fields) line += ", " + JsonQuote(f.first) + ": " + f.second.Json();
    line += "}";
    WriteLine(std::move(line));
}

}  // namespace w32
