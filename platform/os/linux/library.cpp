// Shared libraries: loaded with every symbol bound, attach function called, entry points of
// the library itself.
#include "platform/os/library.h"
#include <dlfcn.h>
#include <link.h>

namespace os {

struct Library {
    void* Handle;
};

namespace {

// dlsym also searches a library's dependencies; only the library's own symbols count, as
// a library exports only what it defines itself.
void* OwnSymbol(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) return nullptr;
    link_map* library = nullptr;
    link_map* owner = nullptr;
    Dl_info info;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &library) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return owner == library ? symbol : nullptr;
}

} // namespace

Library* OpenLibrary(const std::string& path) {
    // Local binding keeps libraries from binding to each other by accident; plug-ins still
    // find the engine, already loaded, through their dependency on its soname.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    auto* attach =
        reinterpret_cast<LibraryAttachFunction*>(OwnSymbol(handle, OS_LIBRARY_ATTACH_NAME));
    if (attach != nullptr && attach() == 0) {
        dlclose(handle);
        return nullptr;
    }
    return new Library{handle};
}

void* FindEntryPoint(Library* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return OwnSymbol(library->Handle, name);
}

void ReleaseLibrary(Library* library) {
    if (library == nullptr) return;
    dlclose(library->Handle);
    delete library;
}

} // namespace os
