// The call trace: with W32_TRACE=FILE set, every call into the platform appends one JSON line
// {"fn": NAME, "args": [...], "ret": VALUE}. Tests read it to check the order of calls.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace w32 {

// One JSON value of a trace line. Integers stay numbers, ANSI strings are converted from the
// machine's code page to UTF-8, a null pointer becomes null.
class TraceValue {
public:
    TraceValue(int v) : json_(std::to_string(v)) {}
    TraceValue(unsigned v) : json_(std::to_string(v)) {}
    TraceValue(long v) : json_(std::to_string(v)) {}
    TraceValue(unsigned long v) : json_(std::to_string(v)) {}
    TraceValue(long long v) : json_(std::to_string(v)) {}
    TraceValue(unsigned long long v) : json_(std::to_string(v)) {}
    TraceValue(bool v) : json_(v ? "true" : "false") {}
    TraceValue(std::nullptr_t) : json_("null") {}
    TraceValue(const char* ansi);          // an ANSI string of the machine's code page
    TraceValue(const void* p);             // a handle or pointer, as a number (null when 0)
    static TraceValue Utf8(std::string_view s);
    static TraceValue Ansi(std::string_view s);
    static TraceValue Raw(std::string json);
    static TraceValue Bytes(const void* data, size_t n);  // a hex string
    const std::string& Json() const { return json_; }

private:
    TraceValue() = default;
    std::string json_;
};

bool TraceEnabled();
void TraceWrite(const char* fn, std::initializer_list<TraceValue> args, const TraceValue& ret);
// A free-form event (front-end actions, script mismatches): {"event": NAME, ...fields}
void TraceEvent(const char* name, std::initializer_list<std::pair<const char*, TraceValue>> fields);
std::string JsonQuote(std::string_view utf8);

}  // namespace w32

// Records a call only when tracing is on, so that building the arguments costs nothing otherwise.
#define W32_TRACE(fn, ret, ...)                                  \
    do {                                                         \
        if (::w32::TraceEnabled()) ::w32::TraceWrite(fn, {__VA_ARGS__}, (ret)); \
    } while (0)
