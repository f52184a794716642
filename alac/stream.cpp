/*
 * Serves the Apple Lossless track of an MP4 file to the engine as a stream of decoded samples.
 * Creation reads the file's structure, sets up the decoder and indexes the packets, and only then
 * asks the engine for a stream. The data procedure reads and decodes packets as samples are
 * wanted, carrying leftovers in the AlacInstance from one call to the next. A seek drops those
 * leftovers and chooses the packet the data procedure reads next. Lengths and seeks rest on the
 * table's running sums, framesBefore and bytesBefore.
 */
#include "alac/stream.h"
#include <stdlib.h>
#include <string.h>

namespace alac {
namespace {

// The width follows the float flag, not the track's bit depth: a 24-bit track without the flag
// still counts 2 bytes a sample. streamFlags must be set before this is used.
uint32_t BytesPerSample(const AlacInstance& a) {
    return (a.streamFlags & VEXO_SAMPLE_FLOAT) ? 4 : 2;
}
uint32_t Channels(const AlacInstance& a) {
    return a.decoder.config.numChannels;
}
uint32_t BytesPerFrame(const AlacInstance& a) {
    return Channels(a) * BytesPerSample(a);
}
Source SourceOf(const AlacInstance& a) {
    return Source{a.services, a.source};
}

// Also takes a half-built instance: calloc leaves buffers not yet allocated null, which free
// accepts. The source itself is not closed here.
void DestroyInstance(AlacInstance* a) {
    FreeAlacDecoder(a->decoder);
    FreeSampleTable(a->table);
    free(a->decodeBuffer);
    free(a->packetBuffer);
    free(a);
}

// Needs 12 readable bytes: the box type stands at 4 and the major brand at 8. Compatible brands
// are not looked at.
bool BrandAccepted(const uint8_t* head) {
    return memcmp(head + 4, "ftyp", 4) == 0 &&
           (memcmp(head + 8, "M4A ", 4) == 0 || memcmp(head + 8, "M4V ", 4) == 0);
}

// Decoded channel for each output channel, so the stream starts left, right, centre, LFE.
const uint8_t SixChannelOrder[6] = {1, 2, 0, 5, 3, 4};
// Output 3, the LFE, takes decoded channel 7 here. Each table names every decoded channel once, so
// none is lost or doubled.
const uint8_t EightChannelOrder[8] = {3, 4, 0, 7, 5, 6, 1, 2};

// Copies `count` samples from sample `first` of the decode buffer, sample by sample so that
// a request that ends inside a frame is served exactly.
template <typename T>
void CopyReordered(const AlacInstance& a, uint8_t* out, uint32_t first, uint32_t count) {
    const T* in = reinterpret_cast<const T*>(a.decodeBuffer);
    T* to = reinterpret_cast<T*>(out);
    uint32_t channels = Channels(a);
    const uint8_t* order = channels == 8 ? EightChannelOrder : SixChannelOrder;
    // A start inside a frame is kept: with six channels, sample 8 is frame 1, k 2, so the first
    // sample copied is in[6 + 0].
    uint32_t frame = first / channels, k = first % channels;
    for (uint32_t i = 0; i < count; ++i) {
        to[i] = in[frame * channels + order[k]];
        if (++k == channels) {
            k = 0;
            ++frame;
        }
    }
}

// False for a user source whose length procedure answers 0 and for a download of no
// announced length.
bool SourceLengthKnown(const Source& src) {
    uint64_t end = SourcePosition(src, VEXO_FILEPOS_END);
    return end != 0 && end != ~uint64_t(0);
}

// Packets from the first on that lie wholly inside a file of known length. A file cut short
// keeps a table that promises more; its stream ends with the last packet it holds, and says so
// in its length from the start.
uint32_t PacketsHeld(const AlacInstance& a, uint64_t dataStart) {
    const SampleTable& t = a.table;
    Source src = SourceOf(a);
    // A download may still grow and an unknown length gives nothing to compare with, so the
    // table's count stands.
    if ((a.services->SourceFlags(a.source) & VEXO_SOURCE_DOWNLOAD) || !SourceLengthKnown(src))
        return t.coveredPackets;
    const uint64_t end = SourcePosition(src, VEXO_FILEPOS_END);
    for (uint32_t i = 0; i < t.coveredPackets; ++i) {
        uint64_t offset = t.chunkCount != 0 ? PacketFileOffset(t, i) : dataStart + t.bytesBefore[i];
        uint64_t size = t.bytesBefore[i + 1] - t.bytesBefore[i];
        // Subtracting instead of adding offset and size keeps a huge offset from wrapping. With
        // end 1000 and offset 900, a size of 100 is held and 101 is not. The index of the first
        // packet that fails is also the count of those before it.
        if (offset > end || size > end - offset) return i;
    }
    return t.coveredPackets;
}

// The capacity leaves out the spare bytes. When realloc fails, the old buffer and its capacity
// stay valid and still belong to the instance.
bool GrowPacketBuffer(AlacInstance& a, uint32_t capacity) {
    void* grown = realloc(a.packetBuffer, size_t(capacity) + PacketSpareBytes);
    if (!grown) return false;
    a.packetBuffer = static_cast<uint8_t*>(grown);
    a.packetCapacity = capacity;
    return true;
}

// Reads one packet into the packet buffer, followed by zeroed spare bytes. Where the source's
// length is unknown, the buffer grows with what arrives rather than by the table's size, so
// a false size costs no more memory than the data there is.
bool ReadPacket(AlacInstance& a, uint32_t size, bool lengthKnown) {
    // Even a packet of size 0 needs a buffer, because the spare bytes are written after it.
    if (a.packetBuffer == nullptr && !GrowPacketBuffer(a, 0)) return false;
    uint32_t have = 0;
    while (have < size) {
        if (a.packetCapacity < size) {
            uint64_t step =
                uint64_t(a.packetCapacity) * 2 > 65536 ? uint64_t(a.packetCapacity) * 2 : 65536;
            // For a size of 200000 and an unknown length, the capacity goes 65536, 131072, 200000,
            // each step taken only after the buffer before it was filled. With a known length it
            // is 200000 at once.
            uint32_t capacity = lengthKnown || step > size ? size : uint32_t(step);
            if (!GrowPacketBuffer(a, capacity)) return false;
        }
        uint32_t want = (a.packetCapacity < size ? a.packetCapacity : size) - have;
        if (a.services->ReadSource(a.source, a.packetBuffer + have, want) < want) return false;
        have += want;
    }
    // The buffer is reused, so bytes of an earlier, longer packet may stand here.
    memset(a.packetBuffer + size, 0, PacketSpareBytes);
    return true;
}

} // namespace

VexoStream CreateAlacFromSource(const VexoServices* sv, VexoSource source, uint32_t flags) {
    uint32_t f = sv->SourceFlags(source);
    uint8_t head[12];
    if (sv->ReadSource(source, head, 12) != 12 || !BrandAccepted(head)) {
        sv->SetErrorCode(VEXO_ERROR_FILEFORM);
        return 0;
    }
    // Takes back the 12 bytes read for the brand check, so the structure is read from the start of
    // the file.
    sv->SeekSource(source, 0);
    AlacInstance* a = static_cast<AlacInstance*>(calloc(1, sizeof(AlacInstance)));
    if (!a) {
        sv->SetErrorCode(VEXO_ERROR_MEM);
        return 0;
    }
    a->services = sv;
    a->source = source;
    Source src = SourceOf(*a);
    bool download = f & VEXO_SOURCE_DOWNLOAD;
    int r = ReadMp4Structure(src, a->table, download);
    if (r <= 0) {
        DestroyInstance(a);
        sv->SetErrorCode(r == -1 ? VEXO_ERROR_MP4_MDAT_FIRST : VEXO_ERROR_FILEFORM);
        return 0;
    }
    if (InitAlacDecoder(a->decoder, a->table.magicCookie, a->table.magicCookieLength) != 0) {
        DestroyInstance(a);
        sv->SetErrorCode(VEXO_ERROR_FILEFORM);
        return 0;
    }
    const AlacConfig& cfg = a->decoder.config;
    // The restrate flag is taken over from the source, the other flags from the caller as far as
    // the mask lets them through.
    uint32_t streamFlags = (flags & StreamFlagMask) | (f & VEXO_SOURCE_RESTRATE);
    a->streamFlags = streamFlags;

    // Everything that can refuse the file is settled before the engine stream exists.
    if (!BuildPacketIndex(a->table, cfg.frameLength)) {
        DestroyInstance(a);
        sv->SetErrorCode(VEXO_ERROR_MEM);
        return 0;
    }
    const SampleTable& t = a->table;
    // The sums have one entry more than there are packets, so the entry at coveredPackets is the
    // total.
    uint64_t totalFrames = t.framesBefore[t.coveredPackets];
    uint64_t totalBytes = t.bytesBefore[t.coveredPackets];
    uint64_t bytesPerFrame = BytesPerFrame(*a);
    // Zero frames would divide by zero in the byte rate below, and the last test keeps the length
    // in bytes within 64 bits.
    if (t.coveredPackets == 0 || totalFrames == 0 || totalFrames > ~uint64_t(0) / bytesPerFrame) {
        DestroyInstance(a);
        sv->SetErrorCode(VEXO_ERROR_FILEFORM);
        return 0;
    }
    a->decodeBuffer = static_cast<uint8_t*>(malloc(size_t(cfg.frameLength) * bytesPerFrame));
    if (!a->decodeBuffer) {
        DestroyInstance(a);
        sv->SetErrorCode(VEXO_ERROR_MEM);
        return 0;
    }
    a->length =
        t.framesBefore[PacketsHeld(*a, SourcePosition(src, VEXO_FILEPOS_CURRENT))] * bytesPerFrame;
    // The average rate of compressed bytes: 1000000 bytes over 441000 frames at 44100 Hz give
    // 100000. The product is formed in 128 bits so that it cannot overflow before the division.
    a->bytesPerSecond = uint32_t((unsigned __int128)cfg.sampleRate * totalBytes / totalFrames);
    a->nextPacket = 0;

    VexoStream handle = sv->CreateDecoderStream(cfg.sampleRate, cfg.numChannels, streamFlags,
                                                AlacDataProc, a, &StreamProcTable);
    if (handle == 0) {
        DestroyInstance(a);
        return 0;
    }
    a->streamHandle = handle;
    a->dataStart = uint32_t(SourcePosition(src, VEXO_FILEPOS_CURRENT));
    sv->BindSourceToStream(source, handle);
    if (download) {
        sv->SetSourceDataRate(source, a->bytesPerSecond, a->dataStart);
        // Cleared only after SetSourceDataRate has received it. From here on, LocatePacket counts
        // the offsets of a download without a chunk table from 0.
        a->dataStart = 0;
    }
    sv->SetErrorCode(VEXO_OK);
    return handle;
}

// Each round pays out owed silence, or delivers decoded samples, fetching a packet first when none
// are left. It stops when the request is full, the stream ends or a download has to catch up.
uint32_t AlacDataProc(VexoStream, void* buffer, uint32_t length, void* user) {
    AlacInstance& a = *static_cast<AlacInstance*>(user);
    Source src = SourceOf(a);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint32_t bps = BytesPerSample(a);
    const uint32_t channels = Channels(a);
    const uint32_t frameLength = a.decoder.config.frameLength;
    const uint64_t fullPacketBytes = uint64_t(frameLength) * channels * bps;
    // A tail shorter than one sample can never be filled.
    length -= length % bps;
    uint32_t written = 0;
    bool ended = false;
    while (written < length && !ended) {
        // Silence goes out before the next packet is touched, and may span calls. A damaged stereo
        // packet of 4096 frames owes 8192 samples; a 16-bit request of 10000 bytes pays 5000 and
        // leaves 3192.
        if (a.silence > 0) {
            uint64_t count = (length - written) / bps;
            if (count > a.silence) count = a.silence;
            memset(out + written, 0, size_t(count) * bps);
            written += uint32_t(count) * bps;
            a.silence -= count;
            continue;
        }
        if (a.consumed == a.decoded) {
            uint32_t i = a.nextPacket;
            if (i >= a.table.coveredPackets) {
                ended = true;
                break;
            }
            uint32_t duration, size;
            if (!LookupPacket(a.table, i, duration, size)) {
                ended = true;
                break;
            }
            // Without a chunk table there is no seek: packets are read one after another from
            // where the source stands.
            if (a.table.chunkCount != 0 && !SeekWithFallback(src, PacketFileOffset(a.table, i))) {
                ended = true;
                break;
            }
            // A size beyond the whole file is corrupt.
            const bool lengthKnown = SourceLengthKnown(src);
            if (lengthKnown && size > SourcePosition(src, VEXO_FILEPOS_END)) {
                ended = true;
                break;
            }
            // While the download is connected, a packet not wholly there yet ends the call without
            // the end flag. nextPacket has not moved, so the next call tries the same packet
            // again.
            if (SourcePosition(src, VEXO_FILEPOS_CONNECTED) != 0 &&
                uint32_t(SourcePosition(src, VEXO_FILEPOS_DOWNLOAD) -
                         SourcePosition(src, VEXO_FILEPOS_CURRENT)) < size)
                return written;
            if (!ReadPacket(a, size, lengthKnown)) {
                ended = true;
                break;
            }
            // Moved on before decoding, so a damaged packet is passed over rather than tried
            // again.
            a.nextPacket = i + 1;
            BitReader reader = MakeBitReader(a.packetBuffer, size);
            // Decoding straight into the caller's buffer saves a copy, but needs room for a full
            // frame length whatever the packet holds: 16384 bytes for 4096 frames of 16-bit
            // stereo. Six and eight channels must pass through the decode buffer to be reordered.
            bool direct = channels < 6 && length - written >= fullPacketBytes;
            void* target = direct ? static_cast<void*>(out + written) : a.decodeBuffer;
            uint32_t framesOut = 0;
            int32_t status = DecodeAlacPacket(a.decoder, reader, target, frameLength, channels,
                                              &framesOut, a.streamFlags & VEXO_SAMPLE_FLOAT);
            a.consumed = 0;
            if (status != 0) {
                // Silence keeps the stream as long as its tables say, so positions hold.
                ++a.damaged;
                a.decoded = 0;
                // No packet holds more than a frame length, so neither does its silence.
                a.silence = uint64_t(duration < frameLength ? duration : frameLength) * channels;
                continue;
            }
            a.decoded = framesOut * channels;
            if (direct) {
                written += a.decoded * bps;
                a.decoded = 0;
                continue;
            }
        }
        // What does not fit waits for the next call: of 8192 samples with room for 5000, 3192 stay
        // in the decode buffer.
        uint32_t count = a.decoded - a.consumed;
        uint32_t room = (length - written) / bps;
        if (count > room) count = room;
        if (channels == 6 || channels == 8) {
            if (bps == 4)
                CopyReordered<float>(a, out + written, a.consumed, count);
            else
                CopyReordered<int16_t>(a, out + written, a.consumed, count);
        } else {
            memcpy(out + written, a.decodeBuffer + size_t(a.consumed) * bps, size_t(count) * bps);
        }
        written += count * bps;
        a.consumed += count;
    }
    // The end flag shares the value with the byte count, so samples written before the end still
    // count.
    return ended ? written | VEXO_STREAMPROC_END : written;
}

int64_t LocatePacket(AlacInstance& a, uint64_t frame, bool testOnly) {
    const SampleTable& t = a.table;
    uint32_t covered = t.coveredPackets;
    // First packet whose frames reach past the wanted frame.
    if (covered == 0 || t.framesBefore[covered] <= frame) return -1;
    // The check above makes the last packet a valid answer, so the search always ends on one. With
    // packets of 4096 frames, frame 5000 lands in packet 1 and the result is 4096.
    uint32_t lo = 0, hi = covered - 1;
    while (lo < hi) {
        ++t.tableSteps;
        uint32_t mid = lo + (hi - lo) / 2;
        if (t.framesBefore[mid + 1] > frame)
            hi = mid;
        else
            lo = mid + 1;
    }
    uint32_t i = lo;
    uint64_t acc = t.framesBefore[i];
    uint64_t off = uint64_t(a.dataStart) + t.bytesBefore[i];
    if (t.chunkCount != 0) off = PacketFileOffset(t, i);
    Source src = SourceOf(a);
    if (testOnly) {
        bool download = a.services->SourceFlags(a.source) & VEXO_SOURCE_DOWNLOAD;
        // Of a source whose length is unknown, any packet may be there.
        if (!download && !SourceLengthKnown(src)) return 1;
        uint64_t avail = download ? SourcePosition(src, VEXO_FILEPOS_DOWNLOAD)
                                  : SourcePosition(src, VEXO_FILEPOS_END);
        // Only the packet's first byte is tested.
        return off < avail ? 1 : 0;
    }
    // A failed seek leaves nextPacket as it was. The position set here matters most without a
    // chunk table, since the data procedure then reads on from it.
    if (!SeekWithFallback(src, off)) return -1;
    a.nextPacket = i;
    return int64_t(acc);
}

void FreeAlacInstance(void* instance) {
    DestroyInstance(static_cast<AlacInstance*>(instance));
}

uint64_t GetStreamLength(void* instance, uint32_t mode) {
    AlacInstance& a = *static_cast<AlacInstance*>(instance);
    if (mode != VEXO_POS_BYTE) {
        a.services->SetErrorCode(VEXO_ERROR_NOTAVAIL);
        return ~uint64_t(0);
    }
    a.services->SetErrorCode(VEXO_OK);
    return a.length;
}

void GetStreamInfo(void* instance, VexoChannelInfo* info) {
    AlacInstance& a = *static_cast<AlacInstance*>(instance);
    info->ctype = AlacFormatCode;
    info->origres = a.decoder.config.bitDepth;
}

int32_t CanSeekTo(void* instance, uint64_t position, uint32_t mode) {
    AlacInstance& a = *static_cast<AlacInstance*>(instance);
    if ((mode & 0xFF) != 0) {
        a.services->SetErrorCode(VEXO_ERROR_NOTAVAIL);
        return 0;
    }
    a.services->SetErrorCode(VEXO_OK);
    // A position equal to the length is refused, and so are both 0 and -1 from LocatePacket.
    if (position >= a.length || LocatePacket(a, position / BytesPerFrame(a), true) <= 0) {
        a.services->SetErrorCode(VEXO_ERROR_POSITION);
        return 0;
    }
    return 1;
}

// Answers the start of the packet, which may lie before the position asked for: in 16-bit stereo
// with 4096-frame packets, byte 20000 is frame 5000, and the result is 4096 * 4 = 16384.
uint64_t SeekTo(void* instance, uint64_t position, uint32_t) {
    AlacInstance& a = *static_cast<AlacInstance*>(instance);
    a.consumed = 0;
    a.decoded = 0;
    a.silence = 0;
    int64_t r = LocatePacket(a, position / BytesPerFrame(a), false);
    if (r < 0) {
        a.services->SetErrorCode(VEXO_ERROR_POSITION);
        return ~uint64_t(0);
    }
    return uint64_t(r) * BytesPerFrame(a);
}

int32_t GetStreamAttribute(void* instance, uint32_t attribute, float* value, uint32_t size) {
    AlacInstance& a = *static_cast<AlacInstance*>(instance);
    if (attribute == VEXO_ATTRIB_DAMAGED) {
        *value = float(a.damaged);
        a.services->SetErrorCode(VEXO_OK);
        return 1;
    }
    if (attribute != VEXO_ATTRIB_BITRATE) {
        a.services->SetErrorCode(VEXO_ERROR_ILLTYPE);
        return 0;
    }
    // The bitrate is given only for size 0, in kilobits per second: 100000 bytes per second times
    // 0.008 is 800.
    if (size != 0) {
        a.services->SetErrorCode(VEXO_ERROR_NOTAVAIL);
        return 0;
    }
    *value = float(int32_t(a.bytesPerSecond)) * 0.008f;
    a.services->SetErrorCode(VEXO_OK);
    return 1;
}

} // namespace alac
