// ReadCueSheet: the sheet's tracks into the playlist, each audio file probed through the
// engine.
#include "player/playlist/cue_sheet.h"

#include <vector>

#include "platform/os/files.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/playlist/cover.h"
#include "player/playlist/cue_paths.h"
#include "player/playlist/cue_tracks.h"
#include "player/playlist/track_probe.h"
#include "player/shell/settings_file.h"
#include "player/ui/fields.h"

namespace {

// Sheets are a few kilobytes; beyond this a file is no sheet, and reading it whole could
// exhaust memory.
constexpr int64_t SheetLimit = int64_t(256) << 20;

// The sheet's bytes; false when it is not a regular file, cannot be read or is too large.
bool ReadSheetBytes(const std::string& path, std::vector<char>& bytes) {
    os::FileHandle file = os::OpenRegularFileForReading(path);
    if (file == os::InvalidFile) return false;
    if (os::FileSize(path) > SheetLimit) {
        os::CloseFile(file);
        return false;
    }
    bytes.clear();
    bool complete = false;
    for (;;) {
        const size_t have = bytes.size();
        if (int64_t(have) > SheetLimit) break;
        size_t step = have < (size_t(64) << 10) ? size_t(64) << 10 : have;
        if (int64_t(step) > SheetLimit + 1 - int64_t(have)) step = size_t(SheetLimit + 1) - have;
        bytes.resize(have + step);
        const int64_t got = os::ReadFile(file, bytes.data() + have, step);
        if (got < 0) break;
        bytes.resize(have + size_t(got));
        if (size_t(got) < step) {
            complete = int64_t(bytes.size()) <= SheetLimit;
            break;
        }
    }
    os::CloseFile(file);
    return complete;
}

class EngineSheetHost final : public CueSheetHost {
  public:
    EngineSheetHost(const std::string& sheetPath, bool playbackActive)
        : sheetPath_(sheetPath), playbackActive_(playbackActive) {}

    bool OpenAudio(const std::string& folder, const std::string& name, std::string& path,
                   int64_t& length, float& rate) override {
        path = ResolveSheetFile(folder, name);
        stream_ = OpenProbeStream(path); // 0 also for a pipe, a folder or a device
        if (stream_ == 0) return false;
        length = int64_t(Engine.Vexo_ChannelGetLength(stream_, 0));
        rate = 0;
        Engine.Vexo_ChannelGetAttribute(stream_, 1, &rate); // 0 when it cannot be read
        return true;
    }

    void ReleaseAudio() override {
        if (stream_ != 0) Engine.Vexo_StreamFree(stream_);
        stream_ = 0;
    }

    bool DevicePlays(int32_t rate) override { return DevicePlaysRate(SelectedDevice, rate); }
    void RateRefused() override { ShowRateRefusal(); }
    void FileUnusable(const std::string& path) override { ShowFileError(path); }

    void RateFixed(int32_t rate) override {
        PlaylistRate = rate;
        DrawRateText(RateText(rate));
    }

    void AddTrack(const CueTrack& track) override {
        WorkingEntry.FilePath = track.FilePath;
        WorkingEntry.Extension = track.Extension;
        WorkingEntry.SampleRate = track.SampleRate;
        WorkingEntry.Title = track.Title;
        WorkingEntry.AlbumText = track.AlbumText;
        WorkingEntry.ListTitle = ListTitleOf(track.Title);
        WorkingEntry.DurationText =
            DurationText((track.CueEnd - track.CueStart) / 8 / track.SampleRate);
        WorkingEntry.IsCueTrack = 1;
        WorkingEntry.CueStart = track.CueStart;
        WorkingEntry.CueEnd = track.CueEnd;
        WorkingEntry.LengthBytes = track.CueEnd - track.CueStart;
        TrackIdCounter += 2;
        WorkingEntry.TrackId = TrackIdCounter;
        // The cover lies beside the sheet, the same for all its tracks: looked for once.
        if (Settings.ShowCover == 1) {
            if (!coverFound_) cover_ = FindCoverPicture(sheetPath_);
            coverFound_ = true;
            WorkingEntry.CoverPath = cover_;
        } else {
            WorkingEntry.CoverPath.clear();
        }
        ::AddTrack(playbackActive_);
    }

  private:
    const std::string& sheetPath_;
    bool playbackActive_;
    uint32_t stream_ = 0;
    bool coverFound_ = false;
    std::string cover_;
};

} // namespace

void ReadCueSheet(const std::string& path, bool playbackActive) {
    std::vector<char> bytes;
    if (!ReadSheetBytes(path, bytes)) return;
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    EngineSheetHost host(path, playbackActive);
    ReadCueTracks(std::string_view(bytes.data(), bytes.size()), folder, PlaylistRate, host);
}
