// Arbitrary bytes as a CUE sheet. The audio files are stood in for by the input's first
// bytes: a rate index, a rate step from one FILE to the next, the playlist's rate before the
// sheet (0: none), and a length. A name beginning with "!" cannot be opened. Beyond not
// crashing: every entry lies inside its file (0 <= start < end <= length), has its file's
// rate and the playlist's, and the reader holds at most one file open and releases it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/playlist/cue_tracks.h"

namespace {

constexpr int32_t Rates[10] = {44100,  48000,  88200,  96000,  176400,
                               192000, 352800, 384000, 705600, 768000};

void Check(bool condition) {
    if (!condition) abort();
}

class FuzzHost final : public CueSheetHost {
  public:
    FuzzHost(const uint8_t* header, int32_t playlistRate) : playlistRate_(playlistRate) {
        rateIndex_ = header[0] % 10;
        rateStep_ = header[1] % 10;
        length_ = 0;
        for (int i = 3; i < 9; i++)
            length_ = length_ << 8 | header[i];
        length_ &= ~int64_t(7);
    }

    bool OpenAudio(const std::string& folder, const std::string& name, std::string& path,
                   int64_t& length, float& rate) override {
        Check(!open_);
        if (!name.empty() && name[0] == '!') return false;
        open_ = true;
        path = folder + name;
        length = length_;
        openRate_ = Rates[(rateIndex_ + opens_++ * rateStep_) % 10];
        rate = float(openRate_);
        return true;
    }
    void ReleaseAudio() override {
        Check(open_);
        open_ = false;
    }
    void RateFixed(int32_t rate) override {
        Check(playlistRate_ == 0 && rate == openRate_);
        playlistRate_ = rate;
    }
    void AddTrack(const CueTrack& track) override {
        Check(open_);
        Check(track.FileLength == length_);
        Check(0 <= track.CueStart && track.CueStart < track.CueEnd &&
              track.CueEnd <= track.FileLength);
        Check(track.CueStart % 8 == 0 && track.CueEnd % 8 == 0);
        Check(track.SampleRate == openRate_ && track.SampleRate == playlistRate_);
    }
    bool Open() const { return open_; }

  private:
    int32_t playlistRate_;
    int rateIndex_, rateStep_;
    int64_t length_;
    int opens_ = 0;
    int32_t openRate_ = 0;
    bool open_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t Header = 9;
    if (size < Header) return 0;
    const int32_t playlistRate = data[2] == 0 ? 0 : Rates[(data[2] - 1) % 10];
    FuzzHost host(data, playlistRate);
    ReadCueTracks(std::string_view(reinterpret_cast<const char*>(data) + Header, size - Header),
                  "/sheets/", playlistRate, host);
    Check(!host.Open());
    return 0;
}
