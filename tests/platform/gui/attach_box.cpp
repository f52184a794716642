// A library that shows a message box through the loading program while it is being loaded,
// as the ALAC plug-in does when it refuses an engine.
#include <cstdint>
#include <dlfcn.h>

namespace {

using MessageBoxFunction = int32_t (*)(const char*, const char*, uint32_t);

__attribute__((constructor)) void Attach() {
    auto box = reinterpret_cast<MessageBoxFunction>(dlsym(RTLD_DEFAULT, "PlatformMessageBox"));
    if (box) box("VexoALAC", "Incorrect vexo.dll version (2.4 is required)", 0x10);
}

} // namespace
