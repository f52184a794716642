/*
 * Decodes WAV and AIFF files through libsndfile into stereo float. OpenSndfileDecoder checks the
 * header, opens the file and hands the libsndfile handle to a SndfileDecoder; from then on
 * libsndfile fetches its bytes through the Io callbacks, which work on the Source passed as user
 * data. The decoder closes its handle but not the source, which must therefore outlive it. Read
 * picks one of three sample types by the file's encoding, and ConvertFrames brings them to the
 * output layout where they do not have it already.
 */
#include "outside/vexo/sndfile_decoder.h"

#include "outside/vexo/convert.h"
#include "outside/vexo/errors.h"

#include <algorithm>
#include <cstring>
#include <sndfile.h>
#include <vector>

namespace vexo {

namespace {

// Caps one libsndfile read and fixes the scratch size: six channels need 24576 samples.
constexpr uint64_t ChunkFrames = 4096;
constexpr uint32_t HeaderScan = 12; // RIFF/RF64/FORM and the form type

sf_count_t IoLength(void* user) {
    return sf_count_t(SourceLength(static_cast<Source*>(user)));
}

// From position 100, SEEK_CUR with -40 gives 60. A negative target is refused before the cast,
// which would turn it into a huge position.
sf_count_t IoSeek(sf_count_t offset, int whence, void* user) {
    auto* s = static_cast<Source*>(user);
    int64_t base = whence == SEEK_CUR   ? int64_t(s->position)
                   : whence == SEEK_END ? int64_t(SourceLength(s))
                                        : 0;
    int64_t target = base + offset;
    if (target < 0 || !SeekSource(s, uint64_t(target))) return -1;
    return target;
}

// ReadSource takes a 32-bit length, so a larger count is split into pieces of at most 1 GiB. A
// short piece ends the loop, and the bytes gathered so far are returned.
sf_count_t IoRead(void* buffer, sf_count_t count, void* user) {
    auto* s = static_cast<Source*>(user);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    sf_count_t done = 0;
    while (done < count) {
        uint32_t n = uint32_t(std::min<sf_count_t>(count - done, 1 << 30));
        uint32_t got = ReadSource(s, out + done, n);
        done += got;
        if (got < n) break;
    }
    return done;
}

sf_count_t IoWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t IoTell(void* user) {
    return sf_count_t(static_cast<Source*>(user)->position);
}

class SndfileDecoder : public Decoder {
  public:
    SndfileDecoder(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {
        int sub = info.format & SF_FORMAT_SUBMASK;
        // PCM other than 16-bit is read as 32-bit integers, with libsndfile moving narrower
        // samples to the top bits, so one conversion serves 8, 24 and 32 bits. Other encodings are
        // read as float.
        mode_ = sub == SF_FORMAT_PCM_16 ? Mode::Short
                : (sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_24 ||
                   sub == SF_FORMAT_PCM_32)
                    ? Mode::Int
                    : Mode::Float;
        // libsndfile clips a header's count to what the file holds: a file cut short ends
        // with its last whole frame.
        real_ = uint64_t(info.frames);
        // Has libsndfile scale integer-based encodings to the range -1.0 to 1.0 when they are read
        // as float.
        if (mode_ == Mode::Float) sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    }
    ~SndfileDecoder() override { sf_close(file_); }

    uint64_t Length() override { return real_; }

    uint64_t Read(float* out, uint64_t frames) override {
        uint32_t chans = uint32_t(info_.channels);
        uint64_t done = 0;
        while (done < frames && at_ < real_) {
            // With 6000 frames left, a request for 10000 takes 4096, then 1904, and returns 6000.
            // n is at least 1 here, so a result of 0 means the data has run out.
            uint64_t n = std::min({frames - done, ChunkFrames, real_ - at_});
            float* dest = out + 2 * done;
            sf_count_t got = 0;
            if (mode_ == Mode::Short) {
                shorts_.resize(ChunkFrames * chans);
                got = sf_readf_short(file_, shorts_.data(), sf_count_t(n));
                if (got > 0) ConvertFrames(shorts_.data(), chans, size_t(got), dest);
            } else if (mode_ == Mode::Int) {
                ints_.resize(ChunkFrames * chans);
                got = sf_readf_int(file_, ints_.data(), sf_count_t(n));
                if (got > 0) ConvertFrames(ints_.data(), chans, size_t(got), dest);
            } else if (chans == 2) {
                got = sf_readf_float(file_, dest, sf_count_t(n));
            } else {
                floats_.resize(ChunkFrames * chans);
                got = sf_readf_float(file_, floats_.data(), sf_count_t(n));
                if (got > 0) ConvertFrames(floats_.data(), chans, size_t(got), dest);
            }
            if (got <= 0) {
                // Length shrinks with it, and later reads and seeks stop at the new end.
                real_ = at_; // the data ends here after all
                break;
            }
            at_ += uint64_t(got);
            done += uint64_t(got);
        }
        return done;
    }

    // A target past the end is clamped: frame 9000 in a file of 6000 gives 6000, which is returned
    // so the caller learns the true position. at_ moves only after libsndfile has.
    uint64_t Seek(uint64_t frame) override {
        uint64_t target = std::min(frame, real_);
        if (sf_seek(file_, sf_count_t(target), SEEK_SET) < 0) return SeekFailed;
        at_ = target;
        return target;
    }

    void Info(VexoChannelInfo* info) override {
        int major = info_.format & SF_FORMAT_TYPEMASK;
        bool aiff = major == SF_FORMAT_AIFF;
        // The container is judged first: float samples in an AIFF file still give 0x10006.
        info->ctype = aiff ? 0x10006 : (mode_ == Mode::Float ? 0x30003 : 0x10002);
        switch (info_.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            info->origres = 8;
            break;
        case SF_FORMAT_PCM_16:
            info->origres = 16;
            break;
        case SF_FORMAT_PCM_24:
            info->origres = 24;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            info->origres = 32;
            break;
        case SF_FORMAT_DOUBLE:
            info->origres = 64;
            break;
        default:
            info->origres = 0;
            break;
        }
    }

    bool Attribute(uint32_t attrib, float* value) override {
        if (attrib == VEXO_ATTRIB_BITRATE) {
            // Bytes per second times 0.008 gives kilobits per second: 176400 becomes 1411.2.
            // libsndfile returns -1 when it cannot tell, which is reported as 0.
            int byterate = sf_current_byterate(file_);
            *value = float(std::max(byterate, 0) * 0.008);
            return true;
        }
        SetError(VEXO_ERROR_ILLTYPE);
        return false;
    }

  private:
    enum class Mode { Short, Int, Float };
    SNDFILE* file_;
    SF_INFO info_;
    Mode mode_;
    uint64_t real_ = 0; // frames the file holds
    uint64_t at_ = 0;
    std::vector<int16_t> shorts_;
    std::vector<int32_t> ints_;
    std::vector<float> floats_;
};

// The order is fixed by SF_VIRTUAL_IO: length, seek, read, write, tell.
SF_VIRTUAL_IO virtualIo = {IoLength, IoSeek, IoRead, IoWrite, IoTell};

} // namespace

// On failure it returns null with an error code set and leaves the source for the caller to close;
// freq and chans are written on success alone.
std::unique_ptr<Decoder> OpenSndfileDecoder(Source* source, uint32_t* freq, uint32_t* chans) {
    std::vector<uint8_t> head(HeaderScan);
    uint32_t n = ReadSource(source, head.data(), HeaderScan);
    // The probe moved the source 12 bytes on, and libsndfile has to meet the header at the start.
    SeekSource(source, 0);
    bool wav =
        n >= 12 &&
        (std::memcmp(head.data(), "RIFF", 4) == 0 || std::memcmp(head.data(), "RF64", 4) == 0) &&
        std::memcmp(head.data() + 8, "WAVE", 4) == 0;
    bool aiff = n >= 12 && std::memcmp(head.data(), "FORM", 4) == 0 &&
                (std::memcmp(head.data() + 8, "AIFF", 4) == 0 ||
                 std::memcmp(head.data() + 8, "AIFC", 4) == 0);
    if (!wav && !aiff) {
        SetError(VEXO_ERROR_FILEFORM);
        return nullptr;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&virtualIo, SFM_READ, &info, source);
    if (file == nullptr) {
        SetError(VEXO_ERROR_FILEFORM);
        return nullptr;
    }
    int major = info.format & SF_FORMAT_TYPEMASK;
    bool known = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
                 major == SF_FORMAT_AIFF;
    if (!known || info.channels < 1 || info.channels > int(MaxChannels) || info.samplerate <= 0 ||
        info.frames < 0) {
        // No decoder owns the handle yet, so it has to be closed here.
        sf_close(file);
        SetError(info.channels > int(MaxChannels) ? VEXO_ERROR_FORMAT : VEXO_ERROR_FILEFORM);
        return nullptr;
    }
    *freq = uint32_t(info.samplerate);
    *chans = uint32_t(info.channels);
    return std::make_unique<SndfileDecoder>(file, info);
}

} // namespace vexo
