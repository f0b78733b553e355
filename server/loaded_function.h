#pragma once

// A function of a module every process has loaded before us (kernel32,
// ntdll), found at run time: nothing is loaded, so it may be called under the
// loader lock, and a Windows without the function gives nullptr.

#include <cstring>

#include <windows.h>

namespace lumbo {

// `Function` must be the exported function's exact type.
template <class Function>
Function LoadedModuleFunction(const wchar_t* module, const char* name) {
    const HMODULE handle = GetModuleHandleW(module);
    const FARPROC found = handle == nullptr ? nullptr : GetProcAddress(handle, name);
    Function function = nullptr;
    static_assert(sizeof function == sizeof found);
    std::memcpy(&function, &found, sizeof function);
    return function;
}

}  // namespace lumbo
