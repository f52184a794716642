// Shared libraries: loaded with every import bound, attach function called, entry points
// from the library's own export table.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/os/library.h"
#include "platform/os/windows/support.h"
#include <new>

namespace os {

struct Library {
    HMODULE Module;
};

Library* OpenLibrary(const std::string& path) {
    std::wstring wide = detail::Wide(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    // A missing dependency fails the load instead of showing the system's message box. The
    // dependencies are looked for in the system's folder only, so that a plug-in's engine is
    // the one already loaded by its name, as on Linux.
    DWORD mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &mode);
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetThreadErrorMode(mode, nullptr);
    if (module == nullptr) return nullptr;
    auto* attach = reinterpret_cast<LibraryAttachFunction*>(
        reinterpret_cast<void*>(GetProcAddress(module, OS_LIBRARY_ATTACH_NAME)));
    if (attach != nullptr && attach() == 0) {
        FreeLibrary(module);
        return nullptr;
    }
    Library* library = new (std::nothrow) Library{module};
    if (library == nullptr) FreeLibrary(module);
    return library;
}

void* FindEntryPoint(Library* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(library->Module, name));
}

void ReleaseLibrary(Library* library) {
    if (library == nullptr) return;
    FreeLibrary(library->Module);
    delete library;
}

} // namespace os
