// vxaa.dll: the plug-in bound to the engine's own service table.
#include "alac/exports.h"
#include "alac/stream.h"
#include "alac/version.h"
#include <stdio.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Unmangled names let a host look the entry points up by name, and default visibility exports them
// even from a build that hides its symbols.
#define VXAA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The face 1 callback type has no parameter for a service table, so this function supplies the
// engine's own.
VexoStream CreateFromEngineSource(VexoSource source, uint32_t flags) {
    return alac::CreateAlacFromSource(&VexoServiceTable, source, flags);
}

// The function is found by name at run time and cast to this type unchecked, so the signature here
// must match the one the host exports.
typedef int32_t PlatformMessageBoxFunction(const char* title, const char* text, uint32_t style);
constexpr uint32_t ErrorIconOkButton = 0x10;

void ShowVersionError() {
    const char* title = "VexoALAC";
    const char* text = "Incorrect vexo.dll version (2.4 is required)";
    // The player's GUI runtime offers its message box; a host without one gets the text on
    // standard error.
#ifdef _WIN32
    // The host program exports it.
    auto* box = reinterpret_cast<PlatformMessageBoxFunction*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "PlatformMessageBox")));
#else
    // The lookup by name avoids a link-time dependency: the library still loads where the symbol
    // is missing, and box is then null.
    auto* box =
        reinterpret_cast<PlatformMessageBoxFunction*>(dlsym(RTLD_DEFAULT, "PlatformMessageBox"));
#endif
    if (box)
        box(title, text, ErrorIconOkButton);
    else
        fprintf(stderr, "%s: %s\n", title, text);
}

} // namespace

// Returns 1 when the running engine's version is accepted. Otherwise the message is shown first
// and the result is 0.
VXAA_EXPORT int LibraryAttach(void) {
    if (alac::IsSupportedEngineVersion(Vexo_GetVersion())) return 1;
    ShowVersionError();
    return 0;
}

VXAA_EXPORT VexoStream Vexo_ALAC_StreamCreateFile(int32_t mem, const void* file, uint64_t offset,
                                                  uint64_t length, uint32_t flags) {
    return alac::StreamCreateFile(&VexoServiceTable, mem, file, offset, length, flags);
}

VXAA_EXPORT VexoStream Vexo_ALAC_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags,
                                                 VexoDownloadProc proc, void* user) {
    return alac::StreamCreateURL(&VexoServiceTable, url, offset, flags, proc, user);
}

VXAA_EXPORT VexoStream Vexo_ALAC_StreamCreateFileUser(uint32_t system, uint32_t flags,
                                                      const VexoFileProcs* procs, void* user) {
    return alac::StreamCreateFileUser(&VexoServiceTable, system, flags, procs, user);
}

// PluginInterface takes no service table; the callback passed here brings it in.
VXAA_EXPORT const void* Vexoplugin(uint32_t face) {
    return alac::PluginInterface(face, CreateFromEngineSource);
}
