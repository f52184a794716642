/*
 * Measures an audio file through a decode stream, describes it in WorkingEntry, and appends, moves
 * or removes entries while keeping the total, the shared rate and the panel in step. Probing and
 * appending are separate steps: ProbeAudioFile fills WorkingEntry, and AddTrack copies it into the
 * list. While PlaylistRate is 0 a probed file can fix it; after that, files of another rate are
 * turned away until EmptyPlaylist clears it.
 */
#include "player/playlist/track_probe.h"

#include <cmath>
#include <cstdio>

#include "platform/gui/gui.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/playlist/cover.h"
#include "player/playlist/cue_sheet.h"
#include "player/playlist/cue_text.h"
#include "player/playlist/intake.h"
#include "player/playlist/panel.h"
#include "player/shell/settings_file.h"
#include "player/shell/utf16.h"
#include "player/ui/fields.h"

TrackEntry WorkingEntry;

namespace {

// Decode only, 32-bit float samples, the path as UTF-16.
constexpr uint32_t ProbeFlags = 0x80220110;
// These must equal the constants of the same names in panel.cpp, or MoveTrack would turn the page
// at the wrong row.
constexpr int32_t PageRows = 8;
constexpr int32_t VisibleRows = 16;

// The cover of the first entry of the playlist, kept from its append.
std::string FirstCoverPath;

// The engine's creator for the extension; nullptr for one that opens nothing.
decltype(Engine.Vexo_StreamCreateFile) StreamCreator(const std::string& extension) {
    const std::string upper = UpperCase(extension);
    if (upper == "WAV" || upper == "AIF" || upper == "AIFF") return Engine.Vexo_StreamCreateFile;
    if (upper == "FLAC") return Engine.Vexo_FLAC_StreamCreateFile;
    if (upper == "M4A") return Engine.Vexo_ALAC_StreamCreateFile;
    return nullptr;
}

uint32_t OpenStream(const std::string& path, const std::string& extension) {
    const auto create = StreamCreator(extension);
    if (create == nullptr) return 0;
    // The engine would wait for ever on a pipe; folders and devices are no audio either.
    if (!os::IsRegularFile(path)) return 0;
    const std::u16string wide = Utf8ToUtf16(path);
    return create(0, wide.c_str(), 0, 0, ProbeFlags);
}

// The folder holding path, with its separator: the path shortened until what remains names
// a folder (or is the root), up to its last separator.
std::string ContainingFolder(const std::string& path) {
    // Every shorter remainder that still holds the last separator has that same folder part,
    // so when the folder up to it exists the answer is known without the walk.
    const size_t last = path.rfind('/');
    if (last != std::string::npos && os::FolderExists(path.substr(0, last + 1)))
        return path.substr(0, last + 1);
    std::string rest = path;
    // For "/music/gone/a.wav" with no folder "gone", characters drop off until "/music/" is left.
    // The size test ends the walk at the root; a path without a separator gives an empty result.
    while (rest.size() > 1 && !os::FolderExists(rest))
        rest.pop_back();
    const size_t slash = rest.rfind('/');
    return slash == std::string::npos ? std::string() : rest.substr(0, slash + 1);
}

} // namespace

void ShowFileError(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    gui::ShowMessageBox("Error", "Error of the file '" + name + "'",
                        gui::MessageIconError | gui::MessageSystemModal);
}

void ShowRateRefusal() {
    gui::ShowMessageBox("PCM", "Sample rate too match.",
                        gui::MessageIconInformation | gui::MessageSystemModal);
}

uint32_t OpenProbeStream(const std::string& path) {
    return OpenStream(path, PathExtension(path));
}

std::string DurationText(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    std::string minutes = std::to_string(seconds / 60);
    // 60000 seconds are 1000 minutes and show as "100:00".
    if (minutes.size() > 3) minutes.resize(3);
    char text[16];
    std::snprintf(text, sizeof text, "%3s:%02d", minutes.c_str(), int(seconds % 60));
    return text;
}

std::string ListTitleOf(const std::string& title) {
    return FirstCharacters(title, 90);
}

std::string RateText(int32_t rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kHz", double(float(rate) / 1000.0f));
    return text;
}

bool ProbeAudioFile(const std::string& path, const std::string& extension, bool playbackActive) {
    if (UpperCase(extension) == "CUE") {
        ReadCueSheet(path, playbackActive); // appends its own tracks
        return false;
    }
    // An extension without a creator is refused silently, while a file that has one but does not
    // open is reported.
    if (StreamCreator(extension) == nullptr) return false;
    const uint32_t stream = OpenStream(path, extension);
    if (stream == 0) {
        ShowFileError(path);
        return false;
    }
    const uint64_t length = Engine.Vexo_ChannelGetLength(stream, 0);
    float rateValue = 0;
    const bool rateKnown = Engine.Vexo_ChannelGetAttribute(stream, 1, &rateValue) != 0;
    // A stream that cannot tell its length or rate cannot be placed in the playlist.
    if (length == UINT64_MAX || int64_t(length) < 0 || !rateKnown || rateValue < 1) {
        Engine.Vexo_StreamFree(stream);
        ShowFileError(path);
        return false;
    }
    const auto seconds = int64_t(std::trunc(Engine.Vexo_ChannelBytes2Seconds(stream, length)));
    const auto rate = int32_t(std::trunc(rateValue));

    // Written before the rate checks, so a refused file leaves WorkingEntry partly changed; after
    // false it must not be appended.
    WorkingEntry.FilePath = path;
    WorkingEntry.Extension = extension;
    WorkingEntry.LengthBytes = int64_t(length);
    WorkingEntry.SampleRate = rate;

    // Comes before the playlist's rate is fixed, so a rate the device does not play cannot become
    // the shared one.
    if (!DevicePlaysRate(SelectedDevice, rate)) {
        ShowRateRefusal();
        Engine.Vexo_StreamFree(stream);
        return false;
    }
    if (PlaylistRate == 0) {
        PlaylistRate = rate;
        DrawRateText(RateText(rate));
    } else if (PlaylistRate != rate) {
        Engine.Vexo_StreamFree(stream);
        return false;
    }

    // "/music/Live/01 Intro.flac" gives folder "/music/Live/", parent "/music/", title "01 Intro"
    // and album text "Live". For a file in the root the parent is empty and so is the album text.
    const std::string folder = ContainingFolder(path);
    std::string parent;
    if (folder.size() > 1) parent = ContainingFolder(folder.substr(0, folder.size() - 1));
    std::string title = path.substr(folder.size());
    // Takes off the extension and its dot; the test keeps the unsigned subtraction from wrapping.
    if (title.size() > extension.size()) title.resize(title.size() - extension.size() - 1);
    WorkingEntry.Title = title;
    WorkingEntry.ListTitle = ListTitleOf(title);
    WorkingEntry.DurationText = DurationText(seconds);
    WorkingEntry.AlbumText = folder.size() > parent.size()
                                 ? folder.substr(parent.size(), folder.size() - parent.size() - 1)
                                 : std::string();
    WorkingEntry.IsCueTrack = 0;
    TrackIdCounter += 2;
    WorkingEntry.TrackId = TrackIdCounter;
    Engine.Vexo_StreamFree(stream);
    // Assigned in both cases, since WorkingEntry would otherwise keep the previous file's cover.
    WorkingEntry.CoverPath = Settings.ShowCover != 0 ? FindCoverPicture(path) : std::string();
    return true;
}

void AddTrack(bool playbackActive) {
    // When the list is full, the total, the panel and the cover stay untouched.
    if (Playlist.Append(WorkingEntry)) {
        const int index = Playlist.Count() - 1;
        const TrackEntry& entry = Playlist[index];
        PlaylistTotalBytes += entry.LengthBytes;
        DrawNewRow(index, entry.ListTitle, entry.DurationText);
        if (index == 0) FirstCoverPath = entry.CoverPath;
        DrawTotalTime();
        if (index == 0 && !playbackActive) {
            // A path under 5 characters, the empty one included, counts as no cover.
            if (FirstCoverPath.size() >= 5)
                PaintCover(FirstCoverPath);
            else
                BlankCover();
        }
    }
    gui::PollEvent(); // keeps the window painted during a long intake; not acted on
}

void EmptyPlaylist() {
    Playlist.Clear();
    PlaylistTotalBytes = 0;
    SelectedIndex = 0;
    // Drawn before PlaylistRate is cleared, so the total of 0 bytes is still drawn with the old
    // rate.
    DrawTotalTime();
    PlaylistRate = 0;
    DrawRateText("");
    ResetPlaylistPanel();
}

void MoveTrack(uint8_t direction, int32_t index) {
    const int count = Playlist.Count();
    if (count <= 1) return;
    if (direction == 1) {
        if (index <= 0 || index >= count) return;
        Playlist.Swap(index - 1, index);
        // On page 1 the top row is index 8; moving it up to 7 would take it out of view, so the
        // page goes back with it.
        if (PageIndex > 0 && index == PageIndex * PageRows) --PageIndex;
        // Shifted by one rather than set from index, so the selection stays on the moved entry
        // when index is the selected row.
        --SelectedIndex;
        DrawPlaylist();
    } else if (direction == 2) {
        if (index < 0 || index >= count - 1) return;
        Playlist.Swap(index, index + 1);
        // On page 0 the bottom row is index 15; moved to 16 it needs page 1, which shows 8 to 23.
        if (index == PageIndex * PageRows + VisibleRows - 1) ++PageIndex;
        ++SelectedIndex;
        DrawPlaylist();
    }
}

void RemoveSelectedTrack() {
    const int count = Playlist.Count();
    // The last remaining entry is not removed here; EmptyPlaylist is the way to an empty list.
    if (count <= 1 || SelectedIndex < 0 || SelectedIndex >= count) return;
    // The length is read before Remove, after which this index holds the following entry.
    // SelectedIndex is left alone, so that entry becomes the selected one, or none when the last
    // row was removed.
    PlaylistTotalBytes -= Playlist[SelectedIndex].LengthBytes;
    Playlist.Remove(SelectedIndex);
    DrawPlaylist();
    DrawTotalTime();
}
