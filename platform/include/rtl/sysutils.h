// The run time's exception classes. Every failure of the installer is one of these: a class
// name, a message, and the address of the code that raised it, which the top-level handler
// shows in the error box.
#pragma once
#include <string>
#include <utility>

class Exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    virtual ~Exception() = default;
    virtual const char* ClassName() const { return "Exception"; }
    const std::string& Message() const { return message_; }
    void* Address = nullptr;  // where the raising code is; set by Raise

private:
    std::string message_;
};

#define RTL_EXCEPTION_CLASS(Name, Base)                          \
    class Name : public Base {                                   \
    public:                                                      \
        using Base::Base;                                        \
        const char* ClassName() const override { return #Name; } \
    }

RTL_EXCEPTION_CLASS(EResNotFound, Exception);
RTL_EXCEPTION_CLASS(EOutOfMemory, Exception);
RTL_EXCEPTION_CLASS(EStreamError, Exception);
RTL_EXCEPTION_CLASS(EFCreateError, EStreamError);
RTL_EXCEPTION_CLASS(EFOpenError, EStreamError);
RTL_EXCEPTION_CLASS(EFilerError, EStreamError);
RTL_EXCEPTION_CLASS(EReadError, EFilerError);
RTL_EXCEPTION_CLASS(EWriteError, EFilerError);

// Raises E with the given message, recording the caller's code address.
template <class E>
[[noreturn]] __attribute__((noinline)) void Raise(std::string message) {
    E e(std::move(message));
    e.Address = __builtin_return_address(0);
    throw e;
}

namespace rtl {
// "Exception %s in module %s at %p." LF "%s%s", filled in for an exception.
std::string ErrorBoxText(const Exception& e);
// The error box of an unhandled exception: a message box with no owner, "Application Error",
// MB_OK | MB_ICONSTOP | MB_TASKMODAL.
void ShowErrorBox(const Exception& e);
// Formats a message with one %s placeholder (as "Resource %s not found").
std::string Format(const char* pattern, const std::string& arg);
}  // namespace rtl
