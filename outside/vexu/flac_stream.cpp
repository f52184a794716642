// vexu.dll: FLAC streams on libFLAC, built as a plug-in on the engine's service table: the
// source is opened, read and bound, and the stream created, through `_` alone.
#pragma GCC visibility push(default)
#include "outside/include/vexo.h"
#pragma GCC visibility pop

#include <FLAC/stream_decoder.h>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

const VexoServices& Engine = VexoServiceTable;

constexpr uint32_t FlacFormatCode = 0x10900;
constexpr uint32_t KeptFlags = 0x3F24019C;

struct FlacInstance {
    VexoSource source = nullptr;
    FLAC__StreamDecoder* decoder = nullptr;
    bool isFloat = false;
    bool haveInfo = false;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;
    uint32_t maxBlock = 0;
    uint64_t total = 0; // frames
    uint32_t frameBytes = 0;
    float scale = 0;              // float output: 2^-(bits-1)
    uint64_t nextSample = 0;      // first sample the next decoded frame should hold
    uint64_t silenceDue = 0;      // frames of silence for frames lost to corruption
    std::vector<uint8_t> pending; // a decoded frame that did not fit the caller's buffer
    size_t pendingAt = 0;
    size_t pendingEnd = 0;
    uint8_t* direct = nullptr; // the caller's buffer during a data call
    size_t directRoom = 0;
    size_t directDone = 0;
    bool counting = false; // decoding only to learn the length: nothing is kept
    uint64_t counted = 0;
    bool reading = false;    // inside a data call: errors seen now are the stream's
    bool afterError = false; // no frame with sound since the last error
    uint64_t damaged = 0;    // frames replaced by silence
    bool ended = false;
};

FLAC__StreamDecoderReadStatus OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                     void* user) {
    auto* f = static_cast<FlacInstance*>(user);
    uint32_t want = uint32_t(std::min<size_t>(*bytes, 1 << 30));
    *bytes = Engine.ReadSource(f->source, buffer, want);
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus OnSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* user) {
    auto* f = static_cast<FlacInstance*>(user);
    return Engine.SeekSource(f->source, offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus OnTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user) {
    *offset = Engine.SourcePosition(static_cast<FlacInstance*>(user)->source, VEXO_FILEPOS_CURRENT);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus OnLength(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                         void* user) {
    uint64_t end =
        Engine.SourcePosition(static_cast<FlacInstance*>(user)->source, VEXO_FILEPOS_END);
    if (end == ~uint64_t(0)) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = end;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool OnEof(const FLAC__StreamDecoder*, void* user) {
    return Engine.SourceAtEnd(static_cast<FlacInstance*>(user)->source) != 0;
}

void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* user) {
    auto* f = static_cast<FlacInstance*>(user);
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO || f->haveInfo) return;
    f->haveInfo = true;
    f->rate = m->data.stream_info.sample_rate;
    f->channels = m->data.stream_info.channels;
    f->bits = m->data.stream_info.bits_per_sample;
    f->maxBlock = m->data.stream_info.max_blocksize;
    f->total = m->data.stream_info.total_samples;
}

void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
    // libFLAC resynchronises by itself and hands on a frame that fails its checksum, and those
    // it lost on the way, as silence; lost frames it does not hand on become silence here (see
    // OnWrite).
    auto* f = static_cast<FlacInstance*>(user);
    if (f->reading) f->afterError = true;
}

template <typename T, typename Make>
void Interleave(const FLAC__int32* const channels[], uint32_t count, uint32_t frames, T* out,
                Make make) {
    if (count == 2) {
        const FLAC__int32* l = channels[0];
        const FLAC__int32* r = channels[1];
        for (uint32_t i = 0; i < frames; ++i) {
            out[2 * i] = make(l[i]);
            out[2 * i + 1] = make(r[i]);
        }
        return;
    }
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < count; ++c)
            out[i * count + c] = make(channels[c][i]);
}

void Convert(FlacInstance* f, const FLAC__int32* const channels[], uint32_t frames, uint8_t* out) {
    if (f->isFloat) {
        float scale = f->scale;
        Interleave(channels, f->channels, frames, reinterpret_cast<float*>(out),
                   [scale](FLAC__int32 v) { return float(v) * scale; });
    } else if (f->bits >= 16) {
        uint32_t shift = f->bits - 16;
        Interleave(channels, f->channels, frames, reinterpret_cast<int16_t*>(out),
                   [shift](FLAC__int32 v) { return int16_t(v >> shift); });
    } else {
        uint32_t shift = 16 - f->bits;
        Interleave(channels, f->channels, frames, reinterpret_cast<int16_t*>(out),
                   [shift](FLAC__int32 v) { return int16_t(uint32_t(v) << shift); });
    }
}

bool Silent(const FLAC__int32* const channels[], uint32_t count, uint32_t frames) {
    for (uint32_t c = 0; c < count; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            if (channels[c][i] != 0) return false;
    return true;
}

FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* user) {
    auto* f = static_cast<FlacInstance*>(user);
    uint32_t frames = frame->header.blocksize;
    uint64_t first = frame->header.number.sample_number;
    if (f->counting) {
        f->counted = std::max(f->counted, first + frames);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    if (frame->header.channels != f->channels || frame->header.bits_per_sample != f->bits)
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE; // a corrupt frame; its span stays silent
    // Frames lost to corruption are kept as silence, so later samples stay in place.
    if (first > f->nextSample && first <= f->total) {
        uint64_t lost = first - f->nextSample;
        f->silenceDue += lost;
        f->damaged += (lost + frames - 1) / frames; // in frames of this one's size
    }
    f->nextSample = std::max(f->nextSample, first + frames);
    if (f->afterError) {
        // The silent frames libFLAC hands on after an error stand for frames it could not decode.
        if (Silent(buffer, f->channels, frames))
            ++f->damaged;
        else
            f->afterError = false;
    }
    size_t bytes = size_t(frames) * f->frameBytes;
    if (f->silenceDue == 0 && f->direct && f->directRoom - f->directDone >= bytes) {
        Convert(f, buffer, frames, f->direct + f->directDone);
        f->directDone += bytes;
    } else {
        if (f->pending.size() < bytes) {
            // No exception may cross libFLAC; a frame that cannot be held ends the stream.
            try {
                f->pending.resize(bytes);
            } catch (const std::bad_alloc&) {
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
        }
        Convert(f, buffer, frames, f->pending.data());
        f->pendingAt = 0;
        f->pendingEnd = bytes;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Takes what is held (silence due, then the pending frame) into out; returns the bytes taken.
size_t TakeHeld(FlacInstance* f, uint8_t* out, size_t room) {
    size_t done = 0;
    if (f->silenceDue > 0) {
        uint64_t n = std::min<uint64_t>(f->silenceDue, room / f->frameBytes);
        std::memset(out, 0, n * f->frameBytes);
        f->silenceDue -= n;
        done += n * f->frameBytes;
        if (f->silenceDue > 0) return done;
    }
    size_t n =
        std::min(f->pendingEnd - f->pendingAt, (room - done) / f->frameBytes * f->frameBytes);
    std::memcpy(out + done, f->pending.data() + f->pendingAt, n);
    f->pendingAt += n;
    return done + n;
}

uint32_t FlacDataProc(VexoStream, void* buffer, uint32_t length, void* user) {
    auto* f = static_cast<FlacInstance*>(user);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t room = length / f->frameBytes * f->frameBytes;
    size_t done = 0;
    while (done < room) {
        bool held = f->silenceDue > 0 || f->pendingAt < f->pendingEnd;
        if (held) {
            done += TakeHeld(f, out + done, room - done);
            continue;
        }
        if (f->ended) break;
        f->direct = out + done;
        f->directRoom = room - done;
        f->directDone = 0;
        f->reading = true;
        FLAC__bool ok = FLAC__stream_decoder_process_single(f->decoder);
        f->reading = false;
        done += f->directDone;
        f->direct = nullptr;
        FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(f->decoder);
        if (!ok || state == FLAC__STREAM_DECODER_END_OF_STREAM ||
            state >= FLAC__STREAM_DECODER_OGG_ERROR)
            f->ended = true;
    }
    bool more = f->silenceDue > 0 || f->pendingAt < f->pendingEnd || !f->ended;
    return uint32_t(done) | (more ? 0 : VEXO_STREAMPROC_END);
}

void FreeFlacInstance(void* inst) {
    auto* f = static_cast<FlacInstance*>(inst);
    if (f->decoder) FLAC__stream_decoder_delete(f->decoder);
    delete f;
}

uint64_t GetStreamLength(void* inst, uint32_t mode) {
    auto* f = static_cast<FlacInstance*>(inst);
    if (mode != VEXO_POS_BYTE) {
        Engine.SetErrorCode(VEXO_ERROR_NOTAVAIL);
        return ~uint64_t(0);
    }
    Engine.SetErrorCode(VEXO_OK);
    return f->total * f->frameBytes;
}

void GetStreamInfo(void* inst, VexoChannelInfo* info) {
    info->ctype = FlacFormatCode;
    info->origres = static_cast<FlacInstance*>(inst)->bits;
}

int32_t CanSeekTo(void* inst, uint64_t position, uint32_t mode) {
    auto* f = static_cast<FlacInstance*>(inst);
    if ((mode & 0xFF) != 0) {
        Engine.SetErrorCode(VEXO_ERROR_NOTAVAIL);
        return 0;
    }
    if (position >= f->total * f->frameBytes) {
        Engine.SetErrorCode(VEXO_ERROR_POSITION);
        return 0;
    }
    Engine.SetErrorCode(VEXO_OK);
    return 1;
}

// Sample-exact: libFLAC decodes the frame holding the target and hands it on from there.
uint64_t SeekTo(void* inst, uint64_t position, uint32_t) {
    auto* f = static_cast<FlacInstance*>(inst);
    uint64_t sample = position / f->frameBytes;
    f->pendingAt = f->pendingEnd = 0;
    f->silenceDue = 0;
    f->afterError = false;
    f->nextSample = sample;
    f->ended = false;
    if (sample >= f->total || !FLAC__stream_decoder_seek_absolute(f->decoder, sample)) {
        if (FLAC__stream_decoder_get_state(f->decoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
            FLAC__stream_decoder_flush(f->decoder);
        Engine.SetErrorCode(VEXO_ERROR_POSITION);
        return ~uint64_t(0);
    }
    return sample * f->frameBytes;
}

int32_t GetStreamAttribute(void* inst, uint32_t attrib, float* value, uint32_t size) {
    auto* f = static_cast<FlacInstance*>(inst);
    if (attrib == VEXO_ATTRIB_DAMAGED) {
        *value = float(f->damaged);
        Engine.SetErrorCode(VEXO_OK);
        return 1;
    }
    if (attrib != VEXO_ATTRIB_BITRATE) {
        Engine.SetErrorCode(VEXO_ERROR_ILLTYPE);
        return 0;
    }
    if (size != 0) {
        Engine.SetErrorCode(VEXO_ERROR_NOTAVAIL);
        return 0;
    }
    uint64_t bytes = Engine.SourcePosition(f->source, VEXO_FILEPOS_END);
    double seconds = f->rate ? double(f->total) / f->rate : 0;
    *value = (bytes == ~uint64_t(0) || seconds <= 0) ? 0.0f : float(bytes * 8 / seconds / 1000);
    Engine.SetErrorCode(VEXO_OK);
    return 1;
}

const VexoStreamFunctions StreamProcTable = {
    nullptr, FreeFlacInstance, GetStreamLength, nullptr, nullptr, GetStreamInfo, CanSeekTo,
    SeekTo,  nullptr,          nullptr,         nullptr, nullptr, nullptr,       GetStreamAttribute,
};

// Back to the first frame after seeking at creation. As at the first reading, the metadata
// blocks after STREAMINFO may be cut short.
bool Rewind(FlacInstance* f) {
    Engine.SeekSource(f->source, 0);
    bool ok = FLAC__stream_decoder_reset(f->decoder);
    Engine.SeekSource(f->source, 0);
    FLAC__stream_decoder_process_until_end_of_metadata(f->decoder);
    return ok;
}

// A header without a total: decode once to count the samples, then start again.
bool CountSamples(FlacInstance* f) {
    f->counting = true;
    f->counted = 0;
    bool ok = FLAC__stream_decoder_process_until_end_of_stream(f->decoder);
    f->counting = false;
    f->total = f->counted;
    Engine.SeekSource(f->source, 0);
    ok = FLAC__stream_decoder_reset(f->decoder) && ok;
    Engine.SeekSource(f->source, 0);
    return FLAC__stream_decoder_process_until_end_of_metadata(f->decoder) && ok;
}

bool SeekReaches(FlacInstance* f, uint64_t sample) {
    if (FLAC__stream_decoder_seek_absolute(f->decoder, sample)) return true;
    if (FLAC__stream_decoder_get_state(f->decoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
        FLAC__stream_decoder_flush(f->decoder);
    return false;
}

// A file cut short, or whose header claims more than it holds, ends with its last whole frame:
// the total becomes the end of that frame, found by seeking (libFLAC reaches a sample only when
// the frame holding it decodes whole), so that the length is true before anything is read.
bool TrimTotalToData(FlacInstance* f) {
    f->counting = true; // the frames seeking decodes are not kept
    if (!SeekReaches(f, f->total - 1)) {
        uint64_t reached = 0, missed = f->total - 1; // last sample reached, first one missed
        if (!SeekReaches(f, 0)) {
            missed = 0;
        } else {
            while (missed - reached > 1) {
                uint64_t mid = reached + (missed - reached) / 2;
                (SeekReaches(f, mid) ? reached : missed) = mid;
            }
        }
        f->total = missed;
    }
    f->counting = false;
    return Rewind(f);
}

VexoStream CreateFlacFromSource(VexoSource source, uint32_t flags) {
    auto* f = new (std::nothrow) FlacInstance();
    if (f == nullptr || (f->decoder = FLAC__stream_decoder_new()) == nullptr) {
        delete f;
        Engine.SetErrorCode(VEXO_ERROR_MEM);
        return 0;
    }
    f->source = source;
    f->isFloat = (flags & VEXO_SAMPLE_FLOAT) != 0;
    FLAC__stream_decoder_set_md5_checking(f->decoder, false);
    if (FLAC__stream_decoder_init_stream(f->decoder, OnRead, OnSeek, OnTell, OnLength, OnEof,
                                         OnWrite, OnMetadata, OnError,
                                         f) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FreeFlacInstance(f);
        Engine.SetErrorCode(VEXO_ERROR_MEM);
        return 0;
    }
    FLAC__stream_decoder_process_until_end_of_metadata(f->decoder);
    if (!f->haveInfo || f->rate == 0 || f->channels == 0 || f->bits < 4 || f->bits > 32) {
        FreeFlacInstance(f);
        Engine.SetErrorCode(VEXO_ERROR_FILEFORM);
        return 0;
    }
    if (f->total == 0 ? !CountSamples(f) : !TrimTotalToData(f)) {
        FreeFlacInstance(f);
        Engine.SetErrorCode(VEXO_ERROR_FILEFORM);
        return 0;
    }
    f->frameBytes = f->channels * (f->isFloat ? 4 : 2);
    f->scale = 1.0f / float(uint64_t(1) << (f->bits - 1));
    try {
        f->pending.resize(size_t(std::max<uint32_t>(f->maxBlock, 4096)) * f->frameBytes);
    } catch (const std::bad_alloc&) {
        FreeFlacInstance(f);
        Engine.SetErrorCode(VEXO_ERROR_MEM);
        return 0;
    }
    uint32_t streamFlags =
        (flags & KeptFlags) | (Engine.SourceFlags(source) & VEXO_SOURCE_RESTRATE);
    VexoStream handle = Engine.CreateDecoderStream(f->rate, f->channels, streamFlags, FlacDataProc,
                                                   f, &StreamProcTable);
    if (handle == 0) {
        FreeFlacInstance(f); // the engine has set the code; the source stays with the caller
        return 0;
    }
    Engine.BindSourceToStream(source, handle);
    Engine.SetErrorCode(VEXO_OK);
    return handle;
}

} // namespace

extern "C" VexoStream Vexo_FLAC_StreamCreateFile(int32_t mem, const void* file, uint64_t offset,
                                                 uint64_t length, uint32_t flags) {
    VexoSource source = Engine.OpenSourceFile(mem, file, offset, length, flags, 0);
    if (source == nullptr) return 0;
    VexoStream handle = CreateFlacFromSource(source, flags);
    if (handle == 0) Engine.CloseSource(source);
    return handle;
}
