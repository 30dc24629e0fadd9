// Kernel object handles: files and folder searches, kept in one table of the process.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "w32/windef.h"

namespace w32 {

struct KernelObject {
    virtual ~KernelObject() = default;
};

HANDLE AddKernelObject(std::unique_ptr<KernelObject> obj);
KernelObject* GetKernelObject(HANDLE h);
bool CloseKernelObject(HANDLE h);

template <class T>
T* GetKernelObjectAs(HANDLE h) {
    return dynamic_cast<T*>(GetKernelObject(h));
}

}  // namespace w32
