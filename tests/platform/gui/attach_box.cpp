// A library that shows a message box through the loading program while it is being loaded,
// as the ALAC plug-in does when it refuses an engine.
#include <cstdint>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using MessageBoxFunction = int32_t (*)(const char*, const char*, uint32_t);

void Attach() {
#ifdef _WIN32
    auto box = reinterpret_cast<MessageBoxFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "PlatformMessageBox")));
#else
    auto box = reinterpret_cast<MessageBoxFunction>(dlsym(RTLD_DEFAULT, "PlatformMessageBox"));
#endif
    if (box) box("VexoALAC", "Incorrect vexo.dll version (2.4 is required)", 0x10);
}

#ifndef _WIN32
__attribute__((constructor)) void AttachOnLoad() {
    Attach();
}
#endif

} // namespace

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) Attach();
    return TRUE;
}
#endif
