// The service table `_` through which plug-ins open sources, create their streams and set
// error codes. Every slot may be called from any thread; a source is used by one at a time.
#include "outside/vexo/convert.h"
#include "outside/vexo/errors.h"
#include "outside/vexo/plugin_decoder.h"
#include "outside/vexo/source.h"
#include "outside/vexo/stream.h"

#include <exception>
#include <new>

namespace vexo {

namespace {

Source* AsSource(VexoSource source) {
    return static_cast<Source*>(source);
}

void SetErrorCode(int32_t code) {
    SetError(code);
}

VexoStream CreateDecoderStream(uint32_t freq, uint32_t chans, uint32_t flags, VexoStreamProc proc,
                               void* user, const VexoStreamFunctions* functions) {
    if (proc == nullptr || functions == nullptr) {
        SetError(VEXO_ERROR_ILLPARAM);
        return 0;
    }
    if (freq == 0 || chans == 0 || chans > MaxChannels) {
        SetError(VEXO_ERROR_FORMAT);
        return 0;
    }
    if (!(flags & VEXO_STREAM_DECODE) && !EngineInitialised()) {
        SetError(VEXO_ERROR_INIT);
        return 0;
    }
    StreamRef stream;
    try {
        stream = std::make_shared<Stream>();
    } catch (const std::bad_alloc&) {
        SetError(VEXO_ERROR_MEM);
        return 0;
    }
    stream->freq = freq;
    stream->chans = chans;
    stream->flags = flags;
    // The decoder (whose end calls the plug-in's free) joins only once the handle exists,
    // so a failed creation leaves the instance and the source to the plug-in.
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    VexoStream handle = 0;
    try {
        handle = AddStream(stream);
        if (handle != 0) stream->decoder = MakePluginDecoder(stream.get(), proc, user, functions);
    } catch (const std::bad_alloc&) {
        if (handle != 0) RemoveStream(handle); // no decoder yet: the plug-in's free is not called
        SetError(VEXO_ERROR_MEM);
        return 0;
    }
    if (handle == 0) {
        SetError(VEXO_ERROR_NOCHAN);
        return 0;
    }
    SetError(VEXO_OK);
    return handle;
}

VexoSource OpenSourceFileSlot(int32_t mem, const void* file, uint64_t offset, uint64_t length,
                              uint32_t flags, uint32_t) {
    Source* source = nullptr;
    try {
        source = OpenFileSource(mem, file, offset, length, flags);
    } catch (const std::exception&) {
        SetError(VEXO_ERROR_MEM); // no exception may reach the plug-in
        return nullptr;
    }
    if (source) SetError(VEXO_OK);
    return source;
}

VexoSource OpenSourceUrlSlot(const char* url, uint32_t offset, uint32_t flags,
                             VexoDownloadProc proc, void* user, uint32_t) {
    Source* source = nullptr;
    try {
        source = OpenUrlSource(url, offset, flags, proc, user);
    } catch (const std::exception&) {
        SetError(VEXO_ERROR_MEM); // no exception may reach the plug-in
        return nullptr;
    }
    if (source) SetError(VEXO_OK);
    return source;
}

VexoSource OpenSourceUserSlot(uint32_t system, uint32_t flags, const VexoFileProcs* procs,
                              void* user, uint32_t) {
    Source* source = nullptr;
    try {
        source = OpenUserSource(system, flags, procs, user);
    } catch (const std::exception&) {
        SetError(VEXO_ERROR_MEM); // no exception may reach the plug-in
        return nullptr;
    }
    if (source) SetError(VEXO_OK);
    return source;
}

void CloseSourceSlot(VexoSource source) {
    if (source) CloseSource(AsSource(source));
}

void BindSourceToStream(VexoSource source, VexoStream handle) {
    StreamRef stream = FindStream(handle);
    if (!stream || source == nullptr) {
        if (stream) SetError(VEXO_ERROR_ILLPARAM);
        return; // the source stays with the caller
    }
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    if (stream->source && stream->source != source) CloseSource(stream->source);
    stream->source = AsSource(source);
    SetError(VEXO_OK);
}

uint32_t SourceFlags(VexoSource source) {
    return source ? AsSource(source)->flags : 0;
}

uint32_t ReadSourceSlot(VexoSource source, void* buffer, uint32_t length) {
    if (source == nullptr || buffer == nullptr) return 0;
    return ReadSource(AsSource(source), buffer, length);
}

int32_t SeekSourceSlot(VexoSource source, uint64_t position) {
    return source && SeekSource(AsSource(source), position) ? 1 : 0;
}

uint64_t SourcePositionSlot(VexoSource source, uint32_t mode) {
    return source ? SourcePosition(AsSource(source), mode) : ~uint64_t(0);
}

int32_t SourceAtEnd(VexoSource source) {
    return source && AsSource(source)->atEnd ? 1 : 0;
}

// Recorded only: the whole download is kept in memory, so no buffer needs sizing.
void SetSourceDataRate(VexoSource source, uint32_t bytesPerSecond, uint32_t dataStart) {
    if (source == nullptr) return;
    AsSource(source)->dataRate = bytesPerSecond;
    AsSource(source)->dataStart = dataStart;
}

} // namespace

} // namespace vexo

const VexoServices VexoServiceTable = {
    vexo::SetErrorCode,
    nullptr,
    vexo::CreateDecoderStream,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    vexo::OpenSourceFileSlot,
    vexo::OpenSourceUrlSlot,
    vexo::OpenSourceUserSlot,
    vexo::CloseSourceSlot,
    nullptr,
    vexo::BindSourceToStream,
    vexo::SourceFlags,
    nullptr,
    vexo::ReadSourceSlot,
    vexo::SeekSourceSlot,
    vexo::SourcePositionSlot,
    vexo::SourceAtEnd,
    nullptr,
    vexo::SetSourceDataRate,
};
