// The few dynamic-loading calls the library tests make, on the Windows loader, so that the
// same tests load the same DLLs under Wine. Paths are UTF-8. A library's own folder is
// searched for its dependencies, as the $ORIGIN run path does on Linux.
#pragma once

#include <string>
#include <windows.h>

#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_LOCAL 0
#define RTLD_GLOBAL 0x100
#define RTLD_DEFAULT nullptr

namespace dlfcn_windows {

inline std::string& LastError() {
    static thread_local std::string text;
    return text;
}

inline void Fail(const char* what, const char* name) {
    LastError() = std::string(what) + " " + name + ": error " + std::to_string(GetLastError());
}

} // namespace dlfcn_windows

inline void* dlopen(const char* path, int) {
    int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\'; // the altered search path wants a Windows path
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) dlfcn_windows::Fail("cannot load", path);
    return reinterpret_cast<void*>(module);
}

inline void* dlsym(void* handle, const char* name) {
    HMODULE module = handle ? static_cast<HMODULE>(handle) : GetModuleHandleW(nullptr);
    void* symbol = reinterpret_cast<void*>(GetProcAddress(module, name));
    if (symbol == nullptr) dlfcn_windows::Fail("no symbol", name);
    return symbol;
}

inline int dlclose(void* handle) {
    return FreeLibrary(static_cast<HMODULE>(handle)) ? 0 : -1;
}

inline const char* dlerror() {
    return dlfcn_windows::LastError().c_str();
}
