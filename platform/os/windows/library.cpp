// Shared libraries: loaded with every import bound, attach function called, entry points
// from the library's own export table.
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
    // A missing dependency fails the load instead of showing the system's message box.
    // Dependencies come from the library's own folder (a plug-in's engine, when it is not
    // loaded already) and the system's, never from the current folder or the search path.
    DWORD mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &mode);
    HMODULE module = LoadLibraryExW(
        wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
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
