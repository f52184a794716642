/*
 * Implements the calls that open a file, a URL or user callbacks as an engine source and turn it
 * into a stream, and the query through which the engine gets the plug-in's record and create
 * function. Each opener returns 0 on failure, and all share CreateOrClose so that a source is not
 * leaked.
 */
#include "alac/exports.h"
#include "alac/binding.h"
#include "alac/stream.h"

namespace alac {
namespace {

// Until the stream takes the source over, the export that opened it closes it.
VexoStream CreateOrClose(const VexoServices* sv, VexoSource source, uint32_t flags) {
    VexoStream handle = CreateAlacFromSource(sv, source, flags);
    if (handle == 0) sv->CloseSource(source);
    return handle;
}

} // namespace

VexoStream StreamCreateFile(const VexoServices* sv, int32_t mem, const void* file, uint64_t offset,
                            uint64_t length, uint32_t flags) {
    VexoSource source = sv->OpenSourceFile(mem, file, offset, length, flags, 0);
    if (!source) return 0;
    return CreateOrClose(sv, source, flags);
}

VexoStream StreamCreateURL(const VexoServices* sv, const char* url, uint32_t offset, uint32_t flags,
                           VexoDownloadProc proc, void* user) {
    VexoSource source = sv->OpenSourceUrl(url, offset, flags, proc, user, 1);
    if (!source) return 0;
    return CreateOrClose(sv, source, flags);
}

VexoStream StreamCreateFileUser(const VexoServices* sv, uint32_t system, uint32_t flags,
                                const VexoFileProcs* procs, void* user) {
    // Other values are refused before a source is opened, so there is nothing to close.
    if (system != 0) {
        sv->SetErrorCode(VEXO_ERROR_ILLPARAM);
        return 0;
    }
    VexoSource source = sv->OpenSourceUser(0, flags, procs, user, 0);
    if (!source) return 0;
    return CreateOrClose(sv, source, flags);
}

// Face 0 gives the plug-in record, 1 the create function and others null.
const void* PluginInterface(uint32_t face, CreateFromSourceFunction createFromSource) {
    if (face == 0) return &PluginInfo;
    if (face == 1) return reinterpret_cast<const void*>(createFromSource);
    return nullptr;
}

} // namespace alac
