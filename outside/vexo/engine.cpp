// The engine's entry points. The engine only decodes: Vexo_Init and the device calls keep
// their state for the player, but no audio reaches a device through vexo.dll.
#include "outside/vexo/errors.h"
#include "outside/vexo/sndfile_decoder.h"
#include "outside/vexo/stream.h"

#include <mutex>
#include <new>

namespace vexo {
namespace {

constexpr uint32_t ConfigOptions = 64;

std::mutex stateLock; // guards the state below
bool initialised = false;
int32_t initDevice = 0;
uint32_t initFreq = 0;
uint32_t initFlags = 0;
uint32_t currentDevice = 0;
uint32_t config[ConfigOptions] = {};

// Device 0 is "no sound", 1 the default output; -1 asks for the default.
bool ValidDevice(int64_t device) {
    // The 64-bit parameter takes Vexo_Init's signed and Vexo_SetDevice's unsigned numbers without
    // wrapping: 0xFFFFFFFF stays 4294967295 and is refused, not read as -1. A real -1 is refused
    // here too, so Vexo_Init replaces it first.
    return device >= 0 && device <= 1;
}

// Looks the handle up, holds the stream's lock for the whole body and returns `failed` when there
// is no such stream or memory runs out. The reference keeps the stream alive if another thread
// frees the handle meanwhile; being declared before the lock guard, it is let go after the unlock.
// The lock is recursive, so plug-in procedures reached from a body can call in again on this
// thread with the same handle.
template <typename Result, typename Body>
Result WithStream(VexoStream handle, Result failed, Body body) {
    StreamRef stream = FindStream(handle);
    if (!stream) return failed;
    std::lock_guard<std::recursive_mutex> hold(stream->lock);
    try {
        return body(stream.get());
    } catch (const std::bad_alloc&) {
        // Buffers are sized on first use; no exception may leave the C interface.
        SetError(VEXO_ERROR_MEM);
        return failed;
    }
}

} // namespace

bool EngineInitialised() {
    std::lock_guard<std::mutex> hold(stateLock);
    return initialised;
}

} // namespace vexo

using namespace vexo;

uint32_t Vexo_GetVersion(void) {
    SetError(VEXO_OK);
    return uint32_t(VEXO_VERSION) << 16;
}

// Reads the code without clearing it. Ask on the thread that made the failed call and before its
// next engine call, which may store a code of its own.
int32_t Vexo_ErrorGetCode(void) {
    return LastError();
}

int32_t Vexo_SetConfig(uint32_t option, uint32_t value) {
    if (option >= ConfigOptions) {
        SetError(VEXO_ERROR_ILLTYPE);
        return 0;
    }
    std::lock_guard<std::mutex> hold(stateLock);
    config[option] = value;
    SetError(VEXO_OK);
    return 1;
}

// The test and the change happen under one lock, so of two threads starting at once one gets
// VEXO_ERROR_ALREADY. A refused call leaves the earlier settings as they were; -1 is stored as
// device 1.
int32_t Vexo_Init(int32_t device, uint32_t freq, uint32_t flags, void*, const void*) {
    if (device == -1) device = 1;
    if (!ValidDevice(device)) {
        SetError(VEXO_ERROR_DEVICE);
        return 0;
    }
    std::lock_guard<std::mutex> hold(stateLock);
    if (initialised) {
        SetError(VEXO_ERROR_ALREADY);
        return 0;
    }
    initialised = true;
    initDevice = device;
    initFreq = freq;
    initFlags = flags;
    currentDevice = uint32_t(device);
    SetError(VEXO_OK);
    return 1;
}

// Accepts just the device given to Vexo_Init: after a start with -1, device 1 passes, while device
// 0 is valid but yields VEXO_ERROR_INIT.
int32_t Vexo_SetDevice(uint32_t device) {
    if (!ValidDevice(device)) {
        SetError(VEXO_ERROR_DEVICE);
        return 0;
    }
    std::lock_guard<std::mutex> hold(stateLock);
    if (!initialised || int32_t(device) != initDevice) {
        SetError(VEXO_ERROR_INIT);
        return 0;
    }
    currentDevice = device;
    SetError(VEXO_OK);
    return 1;
}

// Streams are removed before the state is checked, so decode-only streams made without Vexo_Init
// go too, even though the call then returns 0. stateLock is taken afterwards, which leaves it free
// for anything the removal runs.
int32_t Vexo_Free(void) {
    RemoveAllStreams();
    std::lock_guard<std::mutex> hold(stateLock);
    if (!initialised) {
        SetError(VEXO_ERROR_INIT);
        return 0;
    }
    initialised = false;
    SetError(VEXO_OK);
    return 1;
}

// Builds the stream in full before AddStream publishes it, so no other thread can find a handle
// that still lacks its decoder. When the source or the decoder cannot be opened, no code is set
// here; that is left to the function that failed.
VexoStream Vexo_StreamCreateFile(int32_t mem, const void* file, uint64_t offset, uint64_t length,
                                 uint32_t flags) {
    if (!(flags & VEXO_STREAM_DECODE) && !EngineInitialised()) {
        SetError(VEXO_ERROR_INIT); // only decode-only streams exist before Vexo_Init
        return 0;
    }
    Source* source = nullptr;
    try {
        source = OpenFileSource(mem, file, offset, length, flags);
        if (source == nullptr) return 0;
        auto stream = std::make_shared<Stream>();
        stream->decoder = OpenSndfileDecoder(source, &stream->freq, &stream->chans);
        if (!stream->decoder) {
            CloseSource(source);
            return 0;
        }
        stream->flags = flags;
        stream->source = source;
        // The catch block closes whatever `source` still holds, so it must be cleared before
        // AddStream can throw; otherwise a source the stream owns would be closed there as well.
        source = nullptr; // the stream's now
        VexoStream handle = AddStream(stream);
        SetError(handle ? VEXO_OK : VEXO_ERROR_NOCHAN);
        return handle;
    } catch (const std::bad_alloc&) {
        if (source) CloseSource(source);
        SetError(VEXO_ERROR_MEM);
        return 0;
    }
}

int32_t Vexo_StreamFree(VexoStream handle) {
    if (!RemoveStream(handle)) {
        SetError(VEXO_ERROR_HANDLE);
        return 0;
    }
    SetError(VEXO_OK);
    return 1;
}

uint64_t Vexo_StreamGetFilePosition(VexoStream handle, uint32_t mode) {
    return WithStream(handle, ~uint64_t(0), [&](Stream* s) -> uint64_t {
        if (s->source == nullptr) {
            SetError(VEXO_ERROR_NOTAVAIL);
            return ~uint64_t(0);
        }
        SetError(VEXO_OK);
        return SourcePosition(s->source, mode); // sets 37 for an unknown mode
    });
}

int32_t Vexo_ChannelGetData(VexoStream handle, void* buffer, uint32_t length) {
    return WithStream(handle, int32_t(-1),
                      [&](Stream* s) { return ReadStream(s, buffer, length); });
}

// Lengths are kept in frames and reported as stereo float, 8 bytes a frame: 1000 frames give 8000.
// The unknown marker is tested before the multiplication, which would hide it.
uint64_t Vexo_ChannelGetLength(VexoStream handle, uint32_t mode) {
    return WithStream(handle, ~uint64_t(0), [&](Stream* s) -> uint64_t {
        OpenStream(s);
        if (mode != VEXO_POS_BYTE || s->length == UnknownLength) {
            SetError(VEXO_ERROR_NOTAVAIL);
            return ~uint64_t(0);
        }
        SetError(VEXO_OK);
        return s->length * 8;
    });
}

uint64_t Vexo_ChannelGetPosition(VexoStream handle, uint32_t mode) {
    return WithStream(handle, ~uint64_t(0), [&](Stream* s) -> uint64_t {
        if (mode != VEXO_POS_BYTE) {
            SetError(VEXO_ERROR_NOTAVAIL);
            return ~uint64_t(0);
        }
        SetError(VEXO_OK);
        return s->position * 8;
    });
}

// Byte 20 divides to frame 2, which starts at byte 16. No code is set here for the seek itself;
// that is left to SetStreamPosition.
int32_t Vexo_ChannelSetPosition(VexoStream handle, uint64_t position, uint32_t mode) {
    return WithStream(handle, int32_t(0), [&](Stream* s) -> int32_t {
        if (mode != VEXO_POS_BYTE) {
            SetError(VEXO_ERROR_NOTAVAIL);
            return 0;
        }
        // Positions inside a frame go to the start of that frame.
        return SetStreamPosition(s, position / 8) ? 1 : 0;
    });
}

// 352800 bytes at 44100 Hz are 44100 frames, so 1.0 second. A failure gives -1, which no position
// can produce.
double Vexo_ChannelBytes2Seconds(VexoStream handle, uint64_t position) {
    return WithStream(handle, -1.0, [&](Stream* s) {
        SetError(VEXO_OK);
        return double(position) / 8.0 / double(s->freq);
    });
}

int32_t Vexo_ChannelGetAttribute(VexoStream handle, uint32_t attrib, float* value) {
    return WithStream(handle, int32_t(0), [&](Stream* s) -> int32_t {
        if (value == nullptr) {
            SetError(VEXO_ERROR_ILLPARAM);
            return 0;
        }
        if (attrib == VEXO_ATTRIB_FREQ) {
            *value = float(s->freq);
            SetError(VEXO_OK);
            return 1;
        }
        OpenStream(s);
        if (attrib == VEXO_ATTRIB_DAMAGED) {
            // A decoder that counts nothing has concealed nothing.
            if (!s->decoder->Attribute(attrib, value)) *value = 0;
            SetError(VEXO_OK);
            return 1;
        }
        if (!s->decoder->Attribute(attrib, value)) {
            // Keeps a code the decoder has set and supplies VEXO_ERROR_ILLTYPE only where the
            // thread's last code is still VEXO_OK.
            if (LastError() == VEXO_OK) SetError(VEXO_ERROR_ILLTYPE);
            return 0;
        }
        SetError(VEXO_OK);
        return 1;
    });
}

int32_t Vexo_ChannelGetInfo(VexoStream handle, VexoChannelInfo* info) {
    return WithStream(handle, int32_t(0), [&](Stream* s) -> int32_t {
        if (info == nullptr) {
            SetError(VEXO_ERROR_ILLPARAM);
            return 0;
        }
        OpenStream(s);
        *info = VexoChannelInfo{};
        // The decoder writes first and the stream's own values go over it, so chans is 2, the
        // output's count, even for a six-channel source. The struct is cleared beforehand because
        // a plug-in without an info function writes nothing.
        s->decoder->Info(info);
        info->freq = s->freq;
        info->chans = 2;
        info->flags = s->flags;
        SetError(VEXO_OK);
        return 1;
    });
}

int32_t Vexo_ChannelSetDevice(VexoStream handle, uint32_t device) {
    return WithStream(handle, int32_t(0), [&](Stream*) -> int32_t {
        if (!ValidDevice(device)) {
            SetError(VEXO_ERROR_DEVICE);
            return 0;
        }
        SetError(VEXO_OK);
        return 1;
    });
}

int32_t Vexo_ChannelStop(VexoStream handle) {
    return WithStream(handle, int32_t(0), [&](Stream*) {
        SetError(VEXO_OK); // nothing plays: a stop only confirms the handle
        return int32_t(1);
    });
}

// A decode-only stream is refused even though its handle is valid; for other streams the call just
// confirms the handle.
int32_t Vexo_ChannelUpdate(VexoStream handle, uint32_t) {
    return WithStream(handle, int32_t(0), [&](Stream* s) -> int32_t {
        if (s->flags & VEXO_STREAM_DECODE) {
            SetError(VEXO_ERROR_DECODE);
            return 0;
        }
        SetError(VEXO_OK);
        return 1;
    });
}
