// Probing a dropped folder of 96 FLAC files into the playlist, through the player's own
// intake (the real engine and plug-ins, the headless runtime with the main window, so rows
// and totals are drawn as they are appended), against the same probes made directly with
// libFLAC (the stream information block) and libsndfile (sf_open), each also listing the
// folder. Pinned interleaved pairs; each side scans the folder ten times per run.
// Run by hand:
//   playlist_bench [--pairs N] [--cpu C] [work folder]
#include "bench/common/pairs.h"
#include "platform/gui/gui.h"
#include "platform/os/folders.h"
#include "player/playlist/intake.h"
#include "player/playlist/playlist_state.h"
#include "player/playlist/track_probe.h"
#include "player/shell/binding.h"
#include "player/shell/settings_file.h"
#include "player/ui/fonts.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"

#include <FLAC/stream_decoder.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sndfile.h>
#include <string>
#include <vector>

namespace {

// Both the number of files MakeFolder writes and the count a scan must reach to succeed. A folder
// already stamped as made is not rebuilt, so after a change here the old album folder has to be
// deleted, or each scan still finds the former number. The labels passed to PrintPairs spell out
// 96 themselves.
constexpr int Files = 96;
// One timed call covers all of these scans, so the seconds measured stand for 10 x 96 = 960 file
// probes, on either side.
constexpr int ScansPerRun = 10;

// The folder must end in a slash, since names are appended to it directly. A failed listing gives
// an empty vector, which the callers then notice as a count short of Files.
std::vector<std::string> ListedFlacFiles(const std::string& folder) {
    std::vector<os::FolderEntry> entries;
    std::vector<std::string> paths;
    if (!os::ListFolder(folder, "*.flac", entries)) return paths;
    for (const os::FolderEntry& entry : entries)
        if (!entry.IsFolder) paths.push_back(folder + entry.Name);
    return paths;
}

bool ThroughPlaylist(const std::string& folder) {
    for (int i = 0; i < ScansPerRun; ++i) {
        // Each scan starts from an empty playlist. Without this the second scan would end at 192
        // entries and fail the exact comparison below.
        EmptyPlaylist();
        TakeDroppedItems(folder, false);
        if (Playlist.Count() != Files) return false;
    }
    return true;
}

struct StreamInfo {
    uint64_t frames = 0;
    // Zero means no stream information block arrived; ThroughLibFlac counts a file only when this
    // has been filled in.
    unsigned rate = 0;
};

// libFLAC calls this while the metadata is processed; user is the StreamInfo that ThroughLibFlac
// passed at init for the current file.
void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* user) {
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto* info = static_cast<StreamInfo*>(user);
    info->frames = block->data.stream_info.total_samples;
    info->rate = block->data.stream_info.sample_rate;
}
// libFLAC refuses to initialise without a write callback and an error callback. Processing stops
// at the end of the metadata, so no audio has to be handled here.
FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                       const FLAC__int32* const[], void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

bool ThroughLibFlac(const std::string& folder) {
    for (int i = 0; i < ScansPerRun; ++i) {
        int found = 0;
        for (const std::string& path : ListedFlacFiles(folder)) {
            FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
            StreamInfo info;
            // The conditions run in order: a failed init skips the metadata pass, and a file
            // without a sample rate stays uncounted.
            if (FLAC__stream_decoder_init_file(decoder, path.c_str(), OnWrite, OnMetadata, OnError,
                                               &info) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
                FLAC__stream_decoder_process_until_end_of_metadata(decoder) && info.rate != 0)
                ++found;
            // Deleting also finishes the decoder and closes its file, so this serves the failed
            // and the successful probes alike.
            FLAC__stream_decoder_delete(decoder);
        }
        if (found != Files) return false;
    }
    return true;
}

bool ThroughSndfile(const std::string& folder) {
    for (int i = 0; i < ScansPerRun; ++i) {
        int found = 0;
        for (const std::string& path : ListedFlacFiles(folder)) {
            // libsndfile wants the format field zero when it opens a file for reading, hence the
            // cleared structure for each file.
            SF_INFO info{};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            // A file that cannot be opened has no handle to close; it leaves found below Files,
            // which fails the whole run after the loop.
            if (file == nullptr) continue;
            if (info.frames > 0 && info.samplerate > 0) ++found;
            sf_close(file);
        }
        if (found != Files) return false;
    }
    return true;
}

// Builds the album once and reuses it in later runs. The stamp lies inside the folder and is
// written last, so an interrupted build has none and the next run wipes the folder and starts
// again.
bool MakeFolder(const std::string& folder) {
    const std::string stamp = folder + ".made";
    if (bench::Exists(stamp)) return true;
    if (!bench::Shell("rm -rf '" + folder + "' && mkdir -p '" + folder + "'")) return false;
    const std::string source = folder + "source.wav";
    if (!bench::Shell("sox -n -r 44100 -c 2 -b 16 '" + source +
                      "' synth 10 sine 440 sine 660 vol 0.5"))
        return false;
    for (int i = 0; i < Files; ++i) {
        char name[32];
        // Gives "01 track.flac" to "96 track.flac"; the space in the names is one reason the shell
        // commands quote their paths.
        std::snprintf(name, sizeof name, "%02d track.flac", i + 1);
        if (!bench::Shell("flac -s -f -o '" + folder + name + "' '" + source + "'")) return false;
    }
    // The WAV goes before the stamp is set, so a finished folder holds just the FLAC files that
    // the scans count, besides the stamp.
    return bench::Shell("rm -f '" + source + "' && touch '" + stamp + "'");
}

} // namespace

int main(int argc, char** argv) {
    const bench::Options options = bench::ParseOptions(argc, argv, TINDOR_BENCH_DIR);
    const int pairs = options.pairs, cpu = options.cpu;
    const std::string& dir = options.dir;
    const std::string folder = dir + "/album/";
    if (!MakeFolder(folder)) {
        std::fprintf(stderr, "playlist_bench: cannot make the files in %s\n", folder.c_str());
        return 1;
    }
    if (!gui::InitGui()) return 1;
    BindingFailure failure;
    if (!BindLibrariesFrom(TINDOR_LIB_DIR, failure)) {
        std::fprintf(stderr, "playlist_bench: %s\n", failure.Text.c_str());
        return 1;
    }
    LoadFonts();
    SetPalette();
    // The window exists before any timing starts, so the runs pay for appending and drawing rows
    // but not for building it.
    BuildMainWindow(1);

    const int pinned = bench::PinToOneProcessor(cpu);
    std::printf("pinned to processor %d; processor seconds (user + system) of %d scans of %d "
                "FLAC files\n",
                pinned, ScansPerRun, Files);
    // Shared by both comparisons below. It is run afresh against each peer, so the playlist
    // figures beside libFLAC and beside libsndfile come from separate runs.
    auto playlist = [&] { return bench::CallSeconds([&] { return ThroughPlaylist(folder); }); };
    for (int cover : {0, 1}) {
        Settings.ShowCover = uint8_t(cover);
        const std::string view = cover ? "cover view on" : "cover view off";
        bench::PrintPairs("folder of 96 FLAC, " + view, "playlist", "libflac",
                          bench::RunPairs(pairs, playlist, [&] {
                              return bench::CallSeconds([&] { return ThroughLibFlac(folder); });
                          }));
        bench::PrintPairs("folder of 96 FLAC, " + view, "playlist", "sndfile",
                          bench::RunPairs(pairs, playlist, [&] {
                              return bench::CallSeconds([&] { return ThroughSndfile(folder); });
                          }));
    }
    return 0;
}
