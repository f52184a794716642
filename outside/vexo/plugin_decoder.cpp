/*
 * Turns a plug-in's bytes into stereo float frames for a stream. Read asks the stream procedure
 * through Call, either straight into the caller's buffer or into a staging buffer that Convert
 * empties, and repeats until the request is met or the plug-in has ended. Length and Seek
 * translate between the engine's frames and the plug-in's bytes. Read and Seek share the staged
 * byte count and the end flag and take no lock themselves, so calls on one decoder must not
 * overlap.
 */
#include "outside/vexo/plugin_decoder.h"

#include "outside/vexo/convert.h"
#include "outside/vexo/errors.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vexo {

namespace {

constexpr uint64_t StagingFrames = 16384;
// ALAC's format code: its plug-in passes 3, 4, 5 and 7 channels on in ALAC's order.
constexpr uint32_t AlacFormatCode = 0x10E00;

class PluginDecoder : public Decoder {
  public:
    // The stream's chans and flags must be set beforehand, and chans must not be 0, because
    // frameBytes_ divides byte counts: six 16-bit channels make 12 bytes a frame.
    PluginDecoder(Stream* stream, VexoStreamProc proc, void* user,
                  const VexoStreamFunctions* functions)
        : stream_(stream), proc_(proc), user_(user), functions_(functions) {
        isFloat_ = (stream->flags & VEXO_SAMPLE_FLOAT) != 0;
        frameBytes_ = stream->chans * (isFloat_ ? 4 : 2);
    }

    ~PluginDecoder() override {
        // Entry 1 ends the plug-in's instance; called once, when the stream goes.
        if (functions_->free) functions_->free(user_);
    }

    uint64_t Length() override {
        if (functions_->length == nullptr) return UnknownLength;
        uint64_t bytes = functions_->length(user_, VEXO_POS_BYTE);
        return bytes == ~uint64_t(0) ? UnknownLength : bytes / frameBytes_;
    }

    uint64_t Read(float* out, uint64_t frames) override {
        uint64_t done = 0;
        while (done < frames) {
            // Staged frames go out before ended_ is looked at, so bytes delivered together with
            // the end flag still count.
            if (have_ >= frameBytes_) {
                uint64_t n = std::min<uint64_t>(have_ / frameBytes_, frames - done);
                Convert(staging_.data(), n, out + 2 * done);
                uint64_t used = n * frameBytes_;
                // Moving the rest to the front keeps the buffer starting on a frame, and the next
                // call appends after it.
                std::memmove(staging_.data(), staging_.data() + used, have_ - used);
                have_ -= used;
                done += n;
                continue;
            }
            if (ended_) break;
            uint32_t got = 0;
            if (have_ == 0 && isFloat_ && stream_->chans == 2) {
                // Stereo float is the output format: the plug-in writes straight into it.
                uint64_t want = std::min<uint64_t>(frames - done, 0x7FFFFFF8 / 8);
                uint8_t* dest = reinterpret_cast<uint8_t*>(out + 2 * done);
                got = Call(dest, uint32_t(want * 8));
                done += got / 8;
                // If got is 20, 2 frames are done and 4 odd bytes are staged. have_ is then not 0,
                // so the next call takes the other branch and completes the frame there.
                have_ = got % 8;
                if (have_ > 0) {
                    Reserve();
                    std::memcpy(staging_.data(), dest + got - have_, have_);
                }
            } else {
                Reserve();
                uint64_t room = (staging_.size() - have_) / frameBytes_;
                uint64_t want = std::min(room, frames - done);
                got = Call(staging_.data() + have_, uint32_t(want * frameBytes_));
                have_ += got;
            }
            if (got > 0) {
                askedAfterArrival_ = false;
            } else if (!ended_) {
                // Nothing yet: a download may still bring the data; anything else has ended.
                // A download that finished meanwhile gets one more call before that counts.
                Source* source = stream_->source;
                bool download = source && source->kind == SourceKind::Url;
                // The extra call covers data that arrived between the empty answer and this test;
                // without it the last bytes could be lost.
                if (download && DownloadInProgress(source))
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                else if (download && !askedAfterArrival_)
                    askedAfterArrival_ = true;
                else
                    ended_ = true;
            }
        }
        return done;
    }

    uint64_t Seek(uint64_t frame) override {
        if (functions_->seek == nullptr) return SeekFailed;
        uint64_t bytes = frame * frameBytes_;
        if (functions_->canSeek && !functions_->canSeek(user_, bytes, VEXO_POS_BYTE))
            return SeekFailed;
        uint64_t reached = functions_->seek(user_, bytes, VEXO_POS_BYTE);
        // Staged bytes belong to the old position, and clearing ended_ lets Read call the plug-in
        // again after an end.
        have_ = 0;
        ended_ = false;
        if (reached == ~uint64_t(0)) return SeekFailed;
        // The plug-in may land elsewhere: asked for byte 1200 but reaching 1140 with 12-byte
        // frames, it yields frame 95.
        return reached / frameBytes_;
    }

    void Info(VexoChannelInfo* info) override {
        if (functions_->info) functions_->info(user_, info);
    }

    bool Attribute(uint32_t attrib, float* value) override {
        if (functions_->attribute == nullptr) {
            SetError(VEXO_ERROR_ILLTYPE);
            return false;
        }
        return functions_->attribute(user_, attrib, value, 0) != 0;
    }

  private:
    uint32_t Call(uint8_t* buffer, uint32_t length) {
        uint32_t r = proc_(stream_->handle, buffer, length, user_);
        // The end flag is taken out of the count, and the count is capped at the request so that a
        // larger answer cannot push have_ past the staging buffer.
        if (r & VEXO_STREAMPROC_END) ended_ = true;
        return std::min(r & ~VEXO_STREAMPROC_END, length);
    }

    void Reserve() {
        if (staging_.empty()) staging_.resize(StagingFrames * frameBytes_);
    }

    void Convert(const uint8_t* in, uint64_t frames, float* out) {
        if (!orderKnown_) {
            // Asked once the plug-in has finished creating the stream.
            orderKnown_ = true;
            VexoChannelInfo info{};
            Info(&info);
            if (info.ctype == AlacFormatCode) order_ = ChannelOrder::CentreFirst;
        }
        if (isFloat_)
            ConvertFrames(reinterpret_cast<const float*>(in), stream_->chans, frames, out, order_);
        else
            ConvertFrames(reinterpret_cast<const int16_t*>(in), stream_->chans, frames, out,
                          order_);
    }

    Stream* stream_;
    VexoStreamProc proc_;
    void* user_;
    // Kept by pointer, not copied: the table must stay valid until the destructor has called its
    // free entry.
    const VexoStreamFunctions* functions_;
    bool isFloat_ = false;
    uint32_t frameBytes_ = 0;
    std::vector<uint8_t> staging_; // plug-in bytes not yet converted (a part frame at most,
    uint64_t have_ = 0;            // or what one call gave beyond the request)
    bool ended_ = false;
    bool askedAfterArrival_ = false;
    bool orderKnown_ = false;
    ChannelOrder order_ = ChannelOrder::Usual;
};

} // namespace

// Construction calls nothing in the plug-in, and if the allocation throws, no decoder exists to
// call free. CreateDecoderStream relies on this to leave the instance with the plug-in.
std::unique_ptr<Decoder> MakePluginDecoder(Stream* stream, VexoStreamProc proc, void* user,
                                           const VexoStreamFunctions* functions) {
    return std::make_unique<PluginDecoder>(stream, proc, user, functions);
}

} // namespace vexo
