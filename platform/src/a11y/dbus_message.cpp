// Message arguments through the D-Bus library's iterators (see dbus_message.h).
#include "dbus_message.h"

namespace w32::dbus {

// Moves basic values and containers into and out of D-Bus messages through library iterators. A
// Writer appends at its iterator; a nested Writer fills a container and must be closed before its
// parent goes on. A Reader moves forward through the arguments, and a missing or mistyped one
// yields a default value and clears a flag that stays cleared, so several reads can share one Ok()
// check at the end. ValidUtf8 repairs text before it is appended as a string.
std::string ValidUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = (unsigned char)s[i];
        // The lead byte's high bits give the length; 0 marks a byte that cannot begin a character,
        // such as a stray continuation byte.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A zero byte is refused too, since the text is passed on as a C string and would end
        // there. The length test keeps the loop below inside the string.
        bool good = len > 0 && i + len <= n && c != 0;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; good && k < len; ++k) {
            unsigned char t = (unsigned char)s[i + k];
            if ((t & 0xC0) != 0x80) good = false;
            // Each continuation byte adds six bits: E2 82 AC goes 2, 130, 8364, which is U+20AC.
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        if (good && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                     (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            good = false;
        if (good) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is passed over, so the next gets its own chance as a lead byte: E2 82
            // 41 becomes two U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

Writer::Writer(const Api& api, Message* m) : api_(api) { api_.message_iter_init_append(m, &it_); }

void Writer::Int(int32_t v) { api_.message_iter_append_basic(&it_, kInt32, &v); }
void Writer::Uint(uint32_t v) { api_.message_iter_append_basic(&it_, kUint32, &v); }
void Writer::Bool(bool v) {
    // A D-Bus boolean is read as 32 bits, so the address of a one-byte C++ bool would not do.
    dbus::Bool b = v ? 1 : 0;
    api_.message_iter_append_basic(&it_, kBoolean, &b);
}
void Writer::Double(double v) { api_.message_iter_append_basic(&it_, kDouble, &v); }
void Writer::Str(const std::string& v) {
    std::string valid = ValidUtf8(v);
    const char* p = valid.c_str();
    api_.message_iter_append_basic(&it_, kString, &p);
}
// No repair is made here: `v` must already be a well-formed object path such as "/org/a11y/bus".
void Writer::Path(const std::string& v) {
    const char* p = v.c_str();
    api_.message_iter_append_basic(&it_, kObjectPath, &p);
}
void Writer::Ref(const std::string& bus, const std::string& path) {
    // The library wants a null signature for a struct and derives it from the members appended.
    Writer s(*this, kStruct, nullptr);
    s.Str(bus);
    s.Path(path);
    s.Close();
}

Writer::Writer(Writer& parent, int type, const char* signature) : api_(parent.api_), parent_(&parent) {
    api_.message_iter_open_container(&parent.it_, type, signature, &it_);
}
void Writer::Close() {
    if (parent_) api_.message_iter_close_container(&parent_->it_, &it_);
    // Clearing the parent makes a second Close() harmless; on a top-level Writer Close() does
    // nothing.
    parent_ = nullptr;
}

void Writer::VariantStr(const std::string& v) {
    Writer s(*this, kVariant, "s");
    s.Str(v);
    s.Close();
}
void Writer::VariantInt(int32_t v) {
    Writer s(*this, kVariant, "i");
    s.Int(v);
    s.Close();
}
void Writer::VariantUint(uint32_t v) {
    Writer s(*this, kVariant, "u");
    s.Uint(v);
    s.Close();
}
void Writer::VariantDouble(double v) {
    Writer s(*this, kVariant, "d");
    s.Double(v);
    s.Close();
}
void Writer::VariantBool(bool v) {
    Writer s(*this, kVariant, "b");
    s.Bool(v);
    s.Close();
}
void Writer::VariantRef(const std::string& bus, const std::string& path) {
    // The signature must agree with what Ref appends: a struct of a string and an object path.
    Writer s(*this, kVariant, "(so)");
    s.Ref(bus, path);
    s.Close();
}

Reader::Reader(const Api& api, Message* m) : api_(api) { more_ = api_.message_iter_init(m, &it_) != 0; }

// `out` must have the size the type calls for, four bytes for a boolean. On a mismatch the
// iterator stays put, so the same argument can still be read as another type.
bool Reader::Take(int type, void* out) {
    if (!more_ || api_.message_iter_get_arg_type(&it_) != type) {
        ok_ = false;
        return false;
    }
    api_.message_iter_get_basic(&it_, out);
    more_ = api_.message_iter_next(&it_) != 0;
    return true;
}

int32_t Reader::Int() {
    int32_t v = 0;
    Take(kInt32, &v);
    return v;
}
uint32_t Reader::Uint() {
    uint32_t v = 0;
    Take(kUint32, &v);
    return v;
}
bool Reader::Bool() {
    dbus::Bool v = 0;
    Take(kBoolean, &v);
    return v != 0;
}
double Reader::Double() {
    double v = 0;
    Take(kDouble, &v);
    return v;
}
std::string Reader::Str() {
    const char* p = nullptr;
    int t = more_ ? api_.message_iter_get_arg_type(&it_) : kInvalid;
    if (!Take(t == kObjectPath ? kObjectPath : kString, &p)) return "";
    // The pointer leads into the message; returning a copy lets callers release the message and
    // keep the text.
    return p ? p : "";
}

double Reader::VariantNumber() {
    if (!more_ || api_.message_iter_get_arg_type(&it_) != kVariant) {
        ok_ = false;
        return 0;
    }
    Reader inner(api_);
    api_.message_iter_recurse(&it_, &inner.it_);
    inner.more_ = true;
    // The outer iterator moves on before the value is decoded, so a variant of an unsupported type
    // is still consumed and the arguments after it stay readable.
    more_ = api_.message_iter_next(&it_) != 0;
    switch (api_.message_iter_get_arg_type(&inner.it_)) {
        case kDouble: return inner.Double();
        case kInt32: return inner.Int();
        case kUint32: return inner.Uint();
        case kBoolean: return inner.Bool() ? 1 : 0;
        default: ok_ = false; return 0;
    }
}

std::string Reader::VariantStr() {
    if (!more_ || api_.message_iter_get_arg_type(&it_) != kVariant) {
        ok_ = false;
        return "";
    }
    Reader inner(api_);
    api_.message_iter_recurse(&it_, &inner.it_);
    inner.more_ = true;
    more_ = api_.message_iter_next(&it_) != 0;
    std::string s = inner.Str();
    // The inner Reader is gone on return, so its failure has to be carried over to this one.
    if (!inner.Ok()) ok_ = false;
    return s;
}

}  // namespace w32::dbus
