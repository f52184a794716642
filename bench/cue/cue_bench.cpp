// Reading a 99-track CUE sheet against the same probes made directly, in pinned interleaved
// pairs: each FILE of the sheet opened with libFLAC (its STREAMINFO) or libsndfile (its
// header) for the length and the rate, as the reader opens it through the engine. Sheets:
// 99 tracks of one 10-minute file, and one file per track; FLAC and WAV. Two figures for
// each: the reader with its engine probes alone, and ReadCueSheet as the player calls it,
// which also appends 96 entries and draws their rows.
// Run by hand: cue_bench [--pairs N] [--cpu C] [work folder]
#include "bench/common/pairs.h"

#include <FLAC/stream_decoder.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sndfile.h>
#include <string>
#include <vector>

#include "platform/gui/gui.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/playlist/cover.h"
#include "player/playlist/cue_sheet.h"
#include "player/playlist/cue_tracks.h"
#include "player/playlist/playlist_state.h"
#include "player/playlist/track_probe.h"
#include "player/shell/binding.h"
#include "player/shell/settings_file.h"
#include "player/ui/fonts.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"

namespace {

constexpr int Tracks = 99;
// Reads per timed call, so that one call lasts long enough to time.
constexpr int Repeats = 20;

// The reader with the engine's probes, its tracks counted and dropped.
class ProbeOnlyHost final : public CueSheetHost {
  public:
    int Count = 0;
    // Leaves the stream open on success, so each successful call needs a ReleaseAudio before the
    // next one overwrites the handle. A zero handle means the file did not open, and then length
    // and rate stay untouched.
    bool OpenAudio(const std::string& folder, const std::string& name, std::string& path,
                   int64_t& length, float& rate) override {
        path = folder + name;
        stream_ = OpenProbeStream(path);
        if (stream_ == 0) return false;
        length = int64_t(Engine.Vexo_ChannelGetLength(stream_, 0));
        Engine.Vexo_ChannelGetAttribute(stream_, 1, &rate);
        return true;
    }
    void ReleaseAudio() override {
        Engine.Vexo_StreamFree(stream_);
        stream_ = 0;
    }
    void RateFixed(int32_t) override {}
    void AddTrack(const CueTrack&) override { Count++; }

  private:
    uint32_t stream_ = 0;
};

// Binary mode hands the reader the sheet's bytes exactly as they were written. A file that cannot
// be opened gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// libFLAC refuses to start without a write callback. ProbeFlac stops at the end of the metadata,
// so no audio frame is decoded into it.
FLAC__StreamDecoderWriteStatus NoWrite(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                       const FLAC__int32* const[], void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
// The user pointer is ProbeFlac's two-element array: a figure scaled from the sample count goes
// first, the rate second. Other metadata blocks are passed over.
void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* user) {
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto* found = static_cast<uint64_t*>(user);
    found[0] = m->data.stream_info.total_samples * 8;
    found[1] = m->data.stream_info.sample_rate;
}
void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// Both values start at zero and must be positive at the end, so a file without STREAMINFO fails.
// So does one whose STREAMINFO gives 0 samples, which in FLAC means an unknown length.
bool ProbeFlac(const std::string& path) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    uint64_t found[2] = {0, 0};
    // The metadata is read only after a successful start, because && stops at the first failure.
    // Deleting the decoder afterwards also closes the file.
    bool ok = FLAC__stream_decoder_init_file(decoder, path.c_str(), NoWrite, OnMetadata, OnError,
                                             found) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
              FLAC__stream_decoder_process_until_end_of_metadata(decoder);
    FLAC__stream_decoder_delete(decoder);
    return ok && found[0] > 0 && found[1] > 0;
}

bool ProbeSndfile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    sf_close(file);
    // sf_open filled info from the header, so it can still be read after the file is closed.
    return info.frames > 0 && info.samplerate > 0;
}

struct Layout {
    const char* Name;
    std::string Sheet;              // path
    std::vector<std::string> Files; // one per FILE line
};

// The index is written as minutes, seconds and a zero frame part. With two-digit numbers the text
// takes 87 characters, well inside the 160 of the buffer.
std::string TrackLines(int track, int minutes, int seconds) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "  TRACK %02d AUDIO\r\n    TITLE \"Track %d\"\r\n    PERFORMER \"Artist\"\r\n"
                  "    INDEX 01 %02d:%02d:00\r\n",
                  track, track, minutes, seconds);
    return text;
}

// One file of 600 s holding 99 tracks of 6 s, and 99 files of 1 s.
bool MakeLayouts(const std::string& dir, const char* ext, std::vector<Layout>& layouts) {
    const std::string one = dir + "/album." + ext;
    // Audio is made only when its file does not exist yet, while the sheets below are written anew
    // on each run. sox picks the format from the file's extension.
    if (!bench::Exists(one) &&
        !bench::Shell("sox -n -r 44100 -c 2 -b 16 '" + one + "' synth 600 sine 440 gain -6"))
        return false;
    std::string sheet = "PERFORMER \"Artist\"\r\nTITLE \"Album\"\r\nFILE \"album." +
                        std::string(ext) + "\" WAVE\r\n";
    // Track t starts at (t - 1) * 6 seconds: track 11 at 60 s, written 01:00, and track 99 at 588
    // s, written 09:48.
    for (int t = 1; t <= Tracks; ++t)
        sheet += TrackLines(t, (t - 1) * 6 / 60, (t - 1) * 6 % 60);
    const std::string single = dir + "/single-" + ext + ".cue";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // sheet before anything reads it.
    std::ofstream(single, std::ios::binary) << sheet;
    // The sheet has a single FILE line, so the list has a single path and the peer opens the file
    // once per read.
    layouts.push_back({"one file", single, {one}});

    Layout perTrack{"one file per track", dir + "/per-track-" + ext + ".cue", {}};
    sheet = "PERFORMER \"Artist\"\r\nTITLE \"Album\"\r\n";
    // Here each track gets its own FILE line and starts at 00:00 of that file. The path is
    // recorded in the same step, so the peer probes the files in the sheet's order.
    for (int t = 1; t <= Tracks; ++t) {
        const std::string name = "t" + std::to_string(t) + "." + ext;
        const std::string path = dir + "/" + name;
        if (!bench::Exists(path) &&
            !bench::Shell("sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 1 sine 440 gain -6"))
            return false;
        sheet += "FILE \"" + name + "\" WAVE\r\n" + TrackLines(t, 0, 0);
        perTrack.Files.push_back(path);
    }
    std::ofstream(perTrack.Sheet, std::ios::binary) << sheet;
    layouts.push_back(perTrack);
    return true;
}

// Does the set-up once, outside the timed calls. The window and the libraries have to be ready
// before ReadCueSheet and the engine probes are timed.
bool SetUpPlayer() {
    if (!gui::InitGui()) return false;
    LoadFonts();
    SetPalette();
    BindingFailure failure;
    if (!BindLibrariesFrom(TINDOR_LIB_DIR, failure)) {
        std::fprintf(stderr, "cue_bench: %s\n", failure.Text.c_str());
        return false;
    }
    Settings.ShowCover = 1;
    BuildMainWindow(1);
    SelectedDevice = DeviceEntry{};
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const bench::Options options = bench::ParseOptions(argc, argv, TINDOR_BENCH_DIR);
    const int pairs = options.pairs, cpu = options.cpu;
    const std::string& dir = options.dir;
    // The folder must exist before sox and the sheets write into it.
    if (!bench::Shell("mkdir -p '" + dir + "'") || !SetUpPlayer()) return 1;
    struct Kind {
        const char* Name;
        const char* Ext;
        const char* Peer;
        bool (*Probe)(const std::string&);
    } kinds[] = {{"FLAC", "flac", "libflac", ProbeFlac}, {"WAV", "wav", "sndfile", ProbeSndfile}};
    // A failed pinning shows as processor -1 in the heading, and the run goes on.
    const int pinned = bench::PinToOneProcessor(cpu);
    std::printf("pinned to processor %d; processor seconds (user + system) of %d reads\n", pinned,
                Repeats);
    for (const Kind& kind : kinds) {
        std::vector<Layout> layouts;
        if (!MakeLayouts(dir, kind.Ext, layouts)) {
            std::fprintf(stderr, "cue_bench: cannot make the files in %s\n", dir.c_str());
            return 1;
        }
        for (const Layout& layout : layouts) {
            // Read once, outside the timed call, so the reader's figure holds no disk read of the
            // sheet. The player's side is given the path instead.
            const std::string bytes = ReadText(layout.Sheet);
            const std::string folder = dir + "/";
            // Opens what the sheet names, as often as the reader's side reads the sheet: 20 probes
            // per call for the single file, 99 * 20 = 1980 for one file per track. The first
            // failed probe makes CallSeconds return -1.
            auto peer = [&] {
                return bench::CallSeconds([&] {
                    for (int r = 0; r < Repeats; ++r)
                        for (const std::string& file : layout.Files)
                            if (!kind.Probe(file)) return false;
                    return true;
                });
            };
            auto reader = [&] {
                return bench::CallSeconds([&] {
                    for (int r = 0; r < Repeats; ++r) {
                        // A new host per read starts the count at zero, so a read that delivers
                        // too few or too many tracks fails the call instead of giving a misleading
                        // time.
                        ProbeOnlyHost host;
                        ReadCueTracks(bytes, folder, 0, host);
                        if (host.Count != Tracks) return false;
                    }
                    return true;
                });
            };
            auto player = [&] {
                return bench::CallSeconds([&] {
                    for (int r = 0; r < Repeats; ++r) {
                        // Cover and playlist are cleared before each read, inside the timed part,
                        // so the player's figure includes the clearing. Without it the next read
                        // would add to a list that is already full.
                        BlankCover();
                        EmptyPlaylist();
                        ReadCueSheet(layout.Sheet, false);
                        // The sheet has to fill the list to its capacity, so the check is against
                        // that and not against Tracks.
                        if (Playlist.Count() != TrackList::Capacity) return false;
                    }
                    return true;
                });
            };
            const std::string what = std::string(kind.Name) + " sheet of 99 tracks, " +
                                     layout.Name + " (" + std::to_string(layout.Files.size()) +
                                     " probes)";
            // The reader is side A, so a ratio of 1.2 means it took 1.2 times the peer's processor
            // time.
            bench::PrintPairs(what + ", reader and probes", "reader", kind.Peer,
                              bench::RunPairs(pairs, reader, peer));
            // The peer is timed again here, so these ratios too come from neighbouring runs.
            bench::PrintPairs(what + ", ReadCueSheet with 96 rows drawn", "ReadCueSheet", kind.Peer,
                              bench::RunPairs(pairs, player, peer));
        }
    }
    return 0;
}
