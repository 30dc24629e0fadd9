// Reading and writing D-Bus message arguments through the loaded library's iterators: a Writer
// appends values and containers, a Reader takes arguments in order and remembers whether any was
// missing or of the wrong type. Strings handed to the library are made valid UTF-8 first (the
// library refuses, and may abort on, anything else).
#pragma once
#include <cstdint>
#include <string>

#include "dbus_library.h"

namespace w32::dbus {

// D-Bus type codes.
constexpr int kByte = 'y', kBoolean = 'b', kInt32 = 'i', kUint32 = 'u', kDouble = 'd', kString = 's',
              kObjectPath = 'o', kArray = 'a', kStruct = 'r', kDictEntry = 'e', kVariant = 'v', kInvalid = 0;

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ValidUtf8(const std::string& s);

class Writer {
public:
    Writer(const Api& api, Message* m);
    void Int(int32_t v);
    void Uint(uint32_t v);
    void Bool(bool v);
    void Double(double v);
    void Str(const std::string& v);
    void Path(const std::string& v);
    // An object reference: a struct of a bus name and a path.
    void Ref(const std::string& bus, const std::string& path);
    // A container inside `parent`: write into it, then Close() it before writing to the parent again.
    Writer(Writer& parent, int type, const char* signature);
    void Close();
    // A variant holding one basic value.
    void VariantStr(const std::string& v);
    void VariantInt(int32_t v);
    void VariantUint(uint32_t v);
    void VariantDouble(double v);
    void VariantBool(bool v);
    void VariantRef(const std::string& bus, const std::string& path);

    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

private:
    const Api& api_;
    Writer* parent_ = nullptr;
    Iter it_;
};

class Reader {
public:
    Reader(const Api& api, Message* m);
    int32_t Int();
    uint32_t Uint();
    bool Bool();
    double Double();
    std::string Str();  // also takes an object path
    // A variant's basic value, whatever its type, as a double or a string.
    double VariantNumber();
    std::string VariantStr();
    bool Ok() const { return ok_; }

private:
    Reader(const Api& api) : api_(api) {}
    bool Take(int type, void* out);
    const Api& api_;
    Iter it_;
    bool ok_ = true;
    bool more_ = false;
};

}  // namespace w32::dbus
