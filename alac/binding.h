// Binding to the engine: the records handed to it and the source-reading operations.
#pragma once
#include "outside/include/vexo.h"
#include <stdint.h>

namespace alac {

// Format code of Apple Lossless streams, reported by the info function too.
constexpr uint32_t AlacFormatCode = 0x10E00;
// Engine version the plug-in is written for (bits 16 to 31).
constexpr uint32_t RequiredEngineVersion = 0x02040000;

extern const VexoPluginInfo PluginInfo;
extern const VexoPluginFormat PluginFormat;
extern const VexoStreamFunctions StreamProcTable;

// True when bits 16 to 31 of a Vexo_GetVersion result name engine 2.4.
bool IsSupportedEngineVersion(uint32_t version);

// An engine source together with the service table that reads it.
struct Source {
    const VexoServices* services;
    VexoSource handle;
};

uint32_t ReadBE32(const Source& source);
uint16_t ReadBE16(const Source& source);
// Reads exactly count bytes; false on a short read.
bool ReadBytes(const Source& source, void* buffer, uint32_t count);
bool SkipBytes(const Source& source, uint64_t count);
// Seeks through the engine, or on a download source reads forward to pos.
bool SeekWithFallback(const Source& source, uint64_t pos);
uint64_t SourcePosition(const Source& source, uint32_t mode);
bool SourceAtEnd(const Source& source);

} // namespace alac
