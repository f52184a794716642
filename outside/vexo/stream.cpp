#include "outside/vexo/stream.h"

#include "outside/vexo/errors.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace vexo {

namespace {

constexpr uint64_t ScratchFrames = 8192;
constexpr uint32_t LargestRead = 0x7FFFFFF8; // the result is a signed 32-bit byte count

std::mutex tableLock; // guards streams and nextHandle
std::unordered_map<VexoStream, StreamRef> streams;
VexoStream nextHandle = 1;

// Delivers up to `want` frames. A decoder whose data ends before the length it promised
// (a truncated file, a header that claims more) ends the stream there: the length becomes what
// was delivered, rather than a promise kept with silence.
uint64_t ReadFrames(Stream* s, float* out, uint64_t want) {
    uint64_t got = 0;
    while (got < want && !s->dataEnded) {
        uint64_t n = s->decoder->Read(out + 2 * got, want - got);
        if (n == 0) {
            s->dataEnded = true;
            s->length = s->position + got;
            break;
        }
        got += n;
    }
    return got;
}

bool Skip(Stream* s, uint64_t frames) {
    if (frames > 0 && s->scratch.empty()) s->scratch.resize(ScratchFrames * 2);
    while (frames > 0) {
        uint64_t n = ReadFrames(s, s->scratch.data(), std::min(frames, ScratchFrames));
        if (n == 0) return false;
        s->position += n;
        frames -= n;
    }
    return true;
}

bool SeekDecoder(Stream* s, uint64_t target, uint64_t frame) {
    uint64_t reached = s->decoder->Seek(target);
    if (reached == SeekFailed || reached > target) return false;
    s->dataEnded = false;
    s->position = reached;
    // A decoder that lands early (at a packet start) is read forward to the frame.
    return Skip(s, frame - reached);
}

} // namespace

Stream::~Stream() {
    decoder.reset();
    if (source) CloseSource(source);
}

VexoStream AddStream(StreamRef stream) {
    std::lock_guard<std::mutex> hold(tableLock);
    for (int tries = 0; tries < 1000; ++tries) {
        VexoStream handle = nextHandle++;
        if (handle == 0 || streams.count(handle)) continue;
        stream->handle = handle;
        streams.emplace(handle, std::move(stream));
        return handle;
    }
    return 0;
}

StreamRef FindStream(VexoStream handle) {
    std::lock_guard<std::mutex> hold(tableLock);
    auto it = streams.find(handle);
    if (it == streams.end()) {
        SetError(VEXO_ERROR_HANDLE);
        return nullptr;
    }
    return it->second;
}

bool RemoveStream(VexoStream handle) {
    StreamRef gone;
    {
        std::lock_guard<std::mutex> hold(tableLock);
        auto it = streams.find(handle);
        if (it == streams.end()) return false;
        gone = std::move(it->second);
        streams.erase(it);
    }
    // Released outside the table lock: a plug-in's free may call back into the engine.
    gone.reset();
    return true;
}

void RemoveAllStreams() {
    std::unordered_map<VexoStream, StreamRef> gone;
    {
        std::lock_guard<std::mutex> hold(tableLock);
        gone.swap(streams);
    }
    gone.clear();
}

void OpenStream(Stream* s) {
    if (s->opened) return;
    s->opened = true;
    s->length = s->decoder->Length();
}

int32_t ReadStream(Stream* s, void* buffer, uint32_t length) {
    OpenStream(s);
    if (length == 0) {
        SetError(VEXO_OK);
        return 0;
    }
    if (buffer == nullptr) {
        SetError(VEXO_ERROR_ILLPARAM);
        return -1;
    }
    bool known = s->length != UnknownLength;
    if ((known && s->position >= s->length) || (!known && s->dataEnded)) {
        SetError(VEXO_ERROR_ENDED);
        return -1;
    }
    uint64_t want = std::min(length, LargestRead) / 8;
    if (known) want = std::min(want, s->length - s->position);
    if (want == 0) {
        SetError(VEXO_OK); // less than one frame asked for
        return 0;
    }
    uint64_t got = ReadFrames(s, static_cast<float*>(buffer), want);
    s->position += got;
    if (got == 0) {
        SetError(VEXO_ERROR_ENDED);
        return -1;
    }
    SetError(VEXO_OK);
    return int32_t(got * 8);
}

bool SetStreamPosition(Stream* s, uint64_t frame) {
    OpenStream(s);
    bool known = s->length != UnknownLength;
    if (known && frame > s->length) {
        SetError(VEXO_ERROR_POSITION);
        return false;
    }
    bool ok = true;
    if (frame == s->position) {
        // Already there.
    } else if (known && frame == s->length) {
        s->position = frame;
        s->dataEnded = true;
    } else if (!SeekDecoder(s, frame, frame)) {
        // The decoder cannot seek there: read forward from its start, or from here when it
        // cannot seek at all.
        ok = SeekDecoder(s, 0, frame);
        if (!ok && frame > s->position) ok = Skip(s, frame - s->position);
    }
    if (!ok || s->position != frame) {
        SetError(VEXO_ERROR_POSITION);
        return false;
    }
    SetError(VEXO_OK);
    return true;
}

} // namespace vexo
