/*
 * Describes the plug-in to the engine through constant records and wraps the engine's source
 * services for the rest of the code. Every read, seek and position query goes through the service
 * table carried in Source, and SkipBytes builds on SeekWithFallback, which can read forward where
 * the engine refuses to seek.
 */
#include "alac/binding.h"
#include "alac/stream.h"

namespace alac {

const VexoPluginFormat PluginFormat = {AlacFormatCode, 0, "Apple Lossless Audio Codec", "*.m4a"};
const VexoPluginInfo PluginInfo = {RequiredEngineVersion, 1, &PluginFormat};

// The entries are positional, so their order must match the fields of VexoStreamFunctions.
const VexoStreamFunctions StreamProcTable = {
    nullptr, FreeAlacInstance, GetStreamLength, nullptr, nullptr, GetStreamInfo, CanSeekTo,
    SeekTo,  nullptr,          nullptr,         nullptr, nullptr, nullptr,       GetStreamAttribute,
};

// The low half is ignored: 0x02040105 is accepted, 0x02050000 is not.
bool IsSupportedEngineVersion(uint32_t version) {
    return (version >> 16) == (RequiredEngineVersion >> 16);
}

// Bytes that a short read does not deliver count as zero, and the caller is not told.
uint32_t ReadBE32(const Source& source) {
    uint8_t b[4] = {0, 0, 0, 0};
    source.services->ReadSource(source.handle, b, 4);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

uint16_t ReadBE16(const Source& source) {
    uint8_t b[2] = {0, 0};
    source.services->ReadSource(source.handle, b, 2);
    return uint16_t((b[0] << 8) | b[1]);
}

bool ReadBytes(const Source& source, void* buffer, uint32_t count) {
    return source.services->ReadSource(source.handle, buffer, count) == count;
}

uint64_t SourcePosition(const Source& source, uint32_t mode) {
    return source.services->SourcePosition(source.handle, mode);
}

bool SourceAtEnd(const Source& source) {
    return source.services->SourceAtEnd(source.handle) != 0;
}

bool SkipBytes(const Source& source, uint64_t count) {
    return SeekWithFallback(source, SourcePosition(source, VEXO_FILEPOS_CURRENT) + count);
}

bool SeekWithFallback(const Source& source, uint64_t pos) {
    if (source.services->SeekSource(source.handle, pos) != 0) return true;
    uint64_t downloaded = SourcePosition(source, VEXO_FILEPOS_DOWNLOAD);
    if (downloaded == ~uint64_t(0)) return false;
    uint64_t current = SourcePosition(source, VEXO_FILEPOS_CURRENT);
    // Signed, so that a target behind the current position comes out negative and is refused.
    int64_t skip = int64_t(pos - current);
    if (skip < 0 || skip > int64_t(downloaded - pos)) return false;
    uint8_t scratch[1024];
    while (skip > 0) {
        // A skip of 2500 bytes asks for 1024, 1024 and 452; shorter deliveries only add rounds.
        uint32_t want = skip < 1024 ? uint32_t(skip) : 1024;
        uint32_t got = source.services->ReadSource(source.handle, scratch, want);
        // A source that delivers nothing would make this loop spin forever.
        if (got == 0 || got > want) return false;
        skip -= got;
    }
    return true;
}

} // namespace alac
