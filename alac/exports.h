// The plug-in's exported entry points, on a given service table.
#pragma once
#include "outside/include/vexo.h"
#include <stdint.h>

namespace alac {

// Face 1 of Vexoplugin: stream creation on a source the engine opened itself.
typedef VexoStream (*CreateFromSourceFunction)(VexoSource source, uint32_t flags);

VexoStream StreamCreateFile(const VexoServices* services, int32_t mem, const void* file,
                            uint64_t offset, uint64_t length, uint32_t flags);
VexoStream StreamCreateURL(const VexoServices* services, const char* url, uint32_t offset,
                           uint32_t flags, VexoDownloadProc proc, void* user);
VexoStream StreamCreateFileUser(const VexoServices* services, uint32_t system, uint32_t flags,
                                const VexoFileProcs* procs, void* user);
const void* PluginInterface(uint32_t face, CreateFromSourceFunction createFromSource);

} // namespace alac
