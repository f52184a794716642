/*
 * Runs the player inside a test program and supplies it with sound files, a device and an event
 * loop. SetUpPlayer comes first, as the rest works on the engine and globals it prepares;
 * UseDevice then picks the output, and files are written before AddFile or AddCueTrack opens them
 * to measure them. PlayToEnd starts playback and leaves RunUntil to deliver the timer events on
 * the calling thread. Captured output can then be checked with ReadFile, Decode and CompareStream.
 * The playlist and the chosen device are global, so they carry over from one test to the next
 * unless reset.
 */
#include "tests/player/playback/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "platform/os/folders.h"
#include "platform/os/system.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/playback/playback_state.h"
#include "player/playback/transport.h"
#include "player/shell/binding.h"
#include "player/shell/player_state.h"
#include "player/shell/settings_file.h"
#include "player/shell/utf16.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"

namespace session {

namespace {

// Shared by all three openers, so the lengths EntryOf measures and the bytes Decode returns are in
// the same sample form.
constexpr uint32_t PlayFlags = 0x80200110;

// Lower-cased so that "Song.FLAC" and "song.flac" pick the same opener. The cast matters because
// tolower is undefined for negative char values, which bytes of UTF-8 names can be.
std::string Extension(const std::string& path) {
    const size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Any extension other than flac and m4a goes to the general opener. Callers treat a zero handle as
// failure and must free any other.
uint32_t OpenStream(const std::string& path) {
    const std::u16string wide = Utf8ToUtf16(path);
    const std::string ext = Extension(path);
    if (ext == "flac") return Engine.Vexo_FLAC_StreamCreateFile(0, wide.c_str(), 0, 0, PlayFlags);
    if (ext == "m4a") return Engine.Vexo_ALAC_StreamCreateFile(0, wide.c_str(), 0, 0, PlayFlags);
    return Engine.Vexo_StreamCreateFile(0, wide.c_str(), 0, 0, PlayFlags);
}

// Lowest byte first, as WAV wants: the value 0x1234 in 2 bytes is appended as 34 12. A negative
// sample cast to unsigned keeps its two's complement low bytes.
void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Calls sample once per frame, in order, with both channels preset to zero. The size fields have
// 32 bits, so the data plus 36 bytes must fit in them.
void WriteWav(const std::string& path, int64_t frames, int bits, int rate,
              const std::function<void(int64_t, int32_t&, int32_t&)>& sample) {
    const int bytes = bits / 8;
    const uint64_t data = uint64_t(frames) * 2 * bytes;
    std::vector<uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 bytes of the 44-byte header: 9000 stereo frames of 16
    // bits make 36,000 data bytes, and 36,036 is written here.
    Put(header, uint32_t(36 + data), 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(header, 16, 4);
    // Format 1 is plain PCM, followed by the channel count of two.
    Put(header, 1, 2);
    Put(header, 2, 2);
    Put(header, uint32_t(rate), 4);
    Put(header, uint32_t(rate * 2 * bytes), 4);
    Put(header, uint32_t(2 * bytes), 2);
    Put(header, uint32_t(bits), 2);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    Put(header, uint32_t(data), 4);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    std::vector<uint8_t> block;
    block.reserve(1 << 20);
    for (int64_t i = 0; i < frames; ++i) {
        int32_t left = 0, right = 0;
        sample(i, left, right);
        Put(block, uint32_t(left), bytes);
        Put(block, uint32_t(right), bytes);
        // A frame adds at most 8 bytes for samples of up to 32 bits, so flushing 16 bytes early
        // keeps the block inside its reserved megabyte.
        if (block.size() >= (1 << 20) - 16) {
            file.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
            block.clear();
        }
    }
    file.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
}

// Goes up by two per entry and is not reset by ClearPlaylist, so a track in a new list never
// repeats an id from an earlier one.
int32_t NextTrackId = 0;

// What the player's shutdown would release, so that the leak checker sees a clean end.
class PlayerEnvironment : public ::testing::Environment {
  public:
    // The pictures are freed while the GUI is still up; EndGui has to come last.
    void TearDown() override {
        FreeMainWindowPictures();
        gui::EndGui();
    }
};

} // namespace

std::string Named(const std::string& prefix, int64_t n, const std::string& suffix) {
    std::string name = prefix;
    name += std::to_string(n);
    name += suffix;
    return name;
}

void SetUpPlayer() {
    // A failed ASSERT returns before done is set, so the next call starts over instead of taking a
    // half-built player for a finished one.
    static bool done = false;
    if (done) return;
    ASSERT_TRUE(gui::InitGui());
    LoadFonts();
    SetPalette();
    SetDefaultSettings();
    // Follows SetDefaultSettings so that the defaults cannot overwrite it.
    Settings.VolumeControl = 1;
    BuildMainWindow(1);
    gui::ActivateWindow(MainWindow);
    BindingFailure failure{"", ""};
    ASSERT_TRUE(BindLibrariesFrom(TINDOR_LIB_DIR, failure)) << failure.Text;
    ASSERT_TRUE(CreatePlayerState());
    ASSERT_TRUE(AllocatePlaybackBlocks());
    RegisterPlaybackProcedures();
    SetVolumePosition(190);
    ::testing::AddGlobalTestEnvironment(new PlayerEnvironment);
    done = true;
}

Folder::Folder() {
#ifdef _WIN32
    // No mkdtemp: the process's id and a count make the name unique.
    static std::atomic<int> count{0};
    // Asks for UTF-8 with forward slashes, since the code below and FileName look for '/'.
    const std::u8string temp = std::filesystem::temp_directory_path().generic_u8string();
    path_ = std::string(temp.begin(), temp.end());
    if (!path_.empty() && path_.back() != '/') path_ += '/';
    path_ += "tindor-playback-" + std::to_string(os::CurrentProcessId()) + "-" +
             std::to_string(++count) + "/";
    if (!os::CreateFolder(path_)) path_ = std::string(temp.begin(), temp.end()) + "/";
#else
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/tindor-playback-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? std::string(made) + "/" : "/tmp/";
#endif
}

Folder::~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Writes the configuration, points the environment at it, then walks the device list by index
// until the name matches or the list ends. When no name matches, OutputDevice stays as it was, but
// the environment already names the new file.
bool UseDevice(const Folder& folder, const std::string& config, const std::string& name) {
    const std::string path = folder.File("drivers.conf");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // devices are listed.
    std::ofstream(path) << config;
#ifdef _WIN32
    _putenv_s("VEXA_DRIVERS", path.c_str());
#else
    setenv("VEXA_DRIVERS", path.c_str(), 1);
#endif
    VexaDeviceInfo info{};
    for (uint32_t i = 0; Engine.Vexa_ASIO_GetDeviceInfo(i, &info) != 0; ++i) {
        if (name == static_cast<const char*>(info.name)) {
            OutputDevice = uint8_t(i);
            OutputPair = 0;
            return true;
        }
    }
    return false;
}

// Splits a running frame number over the two channels, so a sample pair tells which frame it is.
// With 16 bits, frame 65,537 counted from 0 gives left 1 and right 2. The 1 added on the right
// keeps frame 0 from looking like silence.
void WriteCounterWav(const std::string& path, int64_t frames, int64_t first, int bits, int rate) {
    const int low = bits == 16 ? 16 : 24;
    const int64_t mask = (int64_t(1) << low) - 1;
    WriteWav(path, frames, bits, rate, [&](int64_t i, int32_t& left, int32_t& right) {
        const int64_t c = first + i;
        left = int32_t(c & mask);
        right = int32_t((c >> low) + 1);
    });
}

void WriteConstantWav(const std::string& path, int64_t frames, int16_t value, int rate) {
    WriteWav(path, frames, 16, rate, [&](int64_t, int32_t& left, int32_t& right) {
        left = value;
        right = value;
    });
}

namespace {

std::string FileName(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the whole string is returned.
    return path.substr(path.find_last_of('/') + 1);
}

// The encoders run on Linux, which keeps what they made for the Windows build: the same WAV
// (the tests' files are made the same way on both) under the same name.
const std::string KeptEncodes = "playback-encodes/";

#ifdef _WIN32
bool Encode(const std::string& output, const std::string&) {
    const std::string kept = TINDOR_LINUX_FIXTURE_DIR + KeptEncodes + FileName(output);
    std::ifstream in(kept, std::ios::binary);
    std::ofstream out(output, std::ios::binary);
    return in && out << in.rdbuf();
}
#else
bool Encode(const std::string& output, const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return false;
    std::filesystem::create_directories(TINDOR_FIXTURE_DIR + KeptEncodes);
    std::error_code failed;
    // Overwrites the kept copy on each run, so it matches the latest encode. A failed copy fails
    // the encode too, although the output itself exists.
    std::filesystem::copy_file(output, TINDOR_FIXTURE_DIR + KeptEncodes + FileName(output),
                               std::filesystem::copy_options::overwrite_existing, failed);
    return !failed;
}
#endif

} // namespace

bool EncodeFlac(const std::string& wav, const std::string& flac) {
    return Encode(flac, "flac -s -f -o '" + flac + "' '" + wav + "'");
}

bool EncodeAlac(const std::string& wav, const std::string& m4a) {
    // -y and -nostdin keep ffmpeg from stopping to ask about an existing file, which would hang
    // the test.
    return Encode(m4a, "ffmpeg -nostdin -v error -y -i '" + wav + "' -c:a alac '" + m4a + "'");
}

void ClearPlaylist() {
    Playlist.Clear();
    PlaylistTotalBytes = 0;
    PlaylistRate = 0;
    SelectedIndex = 0;
    PageIndex = 0;
}

namespace {

// Opens the file just long enough to read its length and rate. Length goes back through the
// parameter because the callers fill LengthBytes differently: the whole file or a cut of it.
TrackEntry EntryOf(const std::string& path, const std::string& title, int64_t& length) {
    TrackEntry entry;
    entry.FilePath = path;
    entry.Extension = path.substr(path.rfind('.') + 1);
    entry.Title = title.empty() ? std::filesystem::path(path).stem().string() : title;
    entry.ListTitle = entry.Title;
    const uint32_t stream = OpenStream(path);
    EXPECT_NE(stream, 0u) << path;
    length = int64_t(Engine.Vexo_ChannelGetLength(stream, 0));
    float rate = 0;
    Engine.Vexo_ChannelGetAttribute(stream, 1, &rate);
    Engine.Vexo_StreamFree(stream);
    entry.SampleRate = int32_t(rate);
    NextTrackId += 2;
    entry.TrackId = NextTrackId;
    return entry;
}

} // namespace

int64_t AddFile(const std::string& path, const std::string& title) {
    int64_t length = 0;
    TrackEntry entry = EntryOf(path, title, length);
    entry.LengthBytes = length;
    PlaylistRate = entry.SampleRate;
    PlaylistTotalBytes += length;
    EXPECT_TRUE(Playlist.Append(entry));
    return length;
}

// Start and end are byte offsets in the decoded stream, not in the file: with 8 bytes a frame,
// frame 1000 is 8000.
void AddCueTrack(const std::string& path, int64_t start, int64_t end, const std::string& title) {
    int64_t length = 0;
    TrackEntry entry = EntryOf(path, title, length);
    entry.IsCueTrack = 1;
    entry.CueStart = start;
    entry.CueEnd = end;
    // An end past the stream is cut to its length: start 8,000 and end 100,000 in a stream of
    // 80,000 bytes give 72,000. CueEnd keeps the value as given.
    entry.LengthBytes = std::min(end, length) - start;
    PlaylistRate = entry.SampleRate;
    PlaylistTotalBytes += entry.LengthBytes;
    EXPECT_TRUE(Playlist.Append(entry));
}

std::vector<uint8_t> Decode(const std::string& path, int64_t start, int64_t end) {
    std::vector<uint8_t> out;
    const uint32_t stream = OpenStream(path);
    if (stream == 0) return out;
    const int64_t length = int64_t(Engine.Vexo_ChannelGetLength(stream, 0));
    // A negative end means the end of the stream, and a larger one is cut to it.
    if (end < 0 || end > length) end = length;
    if (start > 0) Engine.Vexo_ChannelSetPosition(stream, uint64_t(start), 0);
    out.resize(size_t(std::max<int64_t>(0, end - start)));
    size_t done = 0;
    while (done < out.size()) {
        const uint32_t ask = uint32_t(std::min<size_t>(out.size() - done, 1 << 20));
        const int32_t got = Engine.Vexo_ChannelGetData(stream, out.data() + done, ask);
        // Zero or a negative count ends the loop, and the buffer is then trimmed to what really
        // arrived, so a short result can mean a decoding error.
        if (got <= 0) break;
        done += size_t(got);
    }
    out.resize(done);
    Engine.Vexo_StreamFree(stream);
    return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Time is counted in passes of 10 ms, not by a clock: an event that arrives early still uses up a
// whole pass, and a slow handler stretches one.
bool RunUntil(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (done()) return true;
        gui::Event event = TakeDeferredEvent();
        // Events set aside earlier are taken before new ones are waited for, so they are neither
        // lost nor overtaken.
        if (event.Kind == gui::EventNone) event = gui::WaitEvent(10);
        if (event.Kind == gui::EventTimer && event.Window == MainWindow) {
            // The main window's two timers are served by hand here; other events are taken and
            // dropped.
            if (event.Id == 117 && SequenceState.load() != 0) UpdateProgress();
            if (event.Id == 119) CheckPlaybackEnd();
        }
    }
    // The last pass may have handled the very event that met the condition, so it is tested once
    // more.
    return done();
}

// The condition is tested before any event is handled, so a start that leaves SequenceState at
// zero also returns true. Tests need a further check, such as the marks or the capture, to know
// that something played.
bool PlayToEnd(int ms) {
    StartPlayback();
    return RunUntil([] { return SequenceState.load() == 0; }, ms);
}

// Looks past the sequence state to the device, the loader, both banks and the current stream, so
// something left over from a stop shows up.
bool PlayerIdle() {
    return SequenceState.load() == 0 && Engine.Vexa_ASIO_IsStarted() == 0 &&
           LoaderThread == nullptr && RenderState.load() == 0 && LoadState.load() == 0 &&
           BankOne.Size.load() == 0 && BankTwo.Size.load() == 0 && CurrentStream.load() == 0;
}

// An empty string means a match. Zeros after the wanted bytes are accepted, as a capture may end
// in silence: 128 bytes against 100 wanted match if the last 28 are zero. A differing byte is
// reported before a short capture.
std::string CompareStream(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    std::ostringstream out;
    const size_t common = std::min(got.size(), want.size());
    for (size_t i = 0; i < common; ++i) {
        if (got[i] != want[i]) {
            out << "first difference at byte " << i << " of " << want.size();
            return out.str();
        }
    }
    if (got.size() < want.size()) {
        out << "capture ends at byte " << got.size() << " of " << want.size();
        return out.str();
    }
    for (size_t i = want.size(); i < got.size(); ++i) {
        if (got[i] != 0) {
            out << "nonzero byte " << i << " after the stream's " << want.size();
            return out.str();
        }
    }
    return "";
}

} // namespace session
