// tindor-play.exe and playlist.exe under Wine do with a mixed list (FLAC, WAV, M4A and a CUE
// sheet, names that are not ASCII) what the Linux tools did: the same capture byte for byte,
// the tracks' marks at the same offsets, the same entries. The Linux build plays the list and
// keeps what it heard and printed beside its fixtures; the Windows build plays that same list.
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#ifdef _WIN32
#include "tests/windows/run_program.h"
#else
#include <cstdlib>
#include <sys/wait.h>
#endif

namespace {

#ifdef _WIN32
const std::string LinuxFixtures = TINDOR_LINUX_FIXTURE_DIR;
#else
const std::string LinuxFixtures = TINDOR_FIXTURE_DIR;
#endif
const std::string List = LinuxFixtures + "mixed list \u266B/";
const std::string Kept = LinuxFixtures + "linux-tools/";
const std::string Scratch = std::string(TINDOR_FIXTURE_DIR) + "mixed-list-run/";

// Given relative to the list's folder, as a listener in it would.
const std::vector<std::string> Files = {"fl\u00E9 16.flac", "wave \u65E5.wav", "alac16.m4a",
                                        "ten.cue"};

std::string ReadAll(const std::string& path) {
    std::string bytes;
    os::FileHandle file = os::OpenFileForReading(path);
    if (file == os::InvalidFile) return "<missing>";
    char buffer[1 << 16];
    for (int64_t got; (got = os::ReadFile(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, size_t(got));
    os::CloseFile(file);
    return bytes;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
    return os::ReplaceFileSafely(path, bytes.data(), bytes.size());
}

struct Run {
    int Status = -1;
    std::string Out, Err;
};

// Lines end in CR LF in a Windows program's text output, and the list's folder is the
// system's own path: both left out.
std::string Plain(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    for (size_t at; (at = text.find(List)) != std::string::npos;)
        text.replace(at, List.size(), "<list>/");
    return text;
}

#ifdef _WIN32
// The tool in the list's folder, with the device configuration of drivers.
Run Start(const std::string& tool, const std::vector<std::string>& args,
          const std::string& drivers) {
    Run run;
    SetEnvironmentVariableW(L"VEXA_DRIVERS", os::detail::Wide(drivers).c_str());
    const std::string out = Scratch + "out.txt", err = Scratch + "err.txt";
    std::wstring command = windows_test::Quoted(std::string(TINDOR_BIN_DIR) + tool + ".exe");
    for (const std::string& arg : args)
        command += L" \"" + os::detail::Wide(arg) + L"\"";
    run.Status = windows_test::RunProgram(command, out, err, List);
    run.Out = Plain(ReadAll(out));
    run.Err = Plain(ReadAll(err));
    return run;
}
#else
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

Run Start(const std::string& tool, const std::vector<std::string>& args,
          const std::string& drivers) {
    Run run;
    const std::string out = Scratch + "out.txt", err = Scratch + "err.txt";
    std::string command = "cd " + Quoted(List) + " && VEXA_DRIVERS=" + Quoted(drivers) + " " +
                          Quoted(std::string(TINDOR_BIN_DIR) + tool);
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    command += " >" + Quoted(out) + " 2>" + Quoted(err);
    const int status = std::system(command.c_str());
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = Plain(ReadAll(out));
    run.Err = Plain(ReadAll(err));
    return run;
}
#endif

// An underrun on a loaded machine (Wine's timers are coarse) is timing; what was heard shows
// whether anything was lost.
std::string WithoutUnderruns(std::string text) {
    const size_t at = text.find("underruns ");
    if (at != std::string::npos && (at == 0 || text[at - 1] == '\n'))
        text.erase(at, text.find('\n', at) - at + 1);
    return text;
}

struct Heard {
    Run Play;
    std::string Capture;
    Run Listed;
};

// Both tools on the list, the player to a virtual device that captures what it is given.
Heard PlayTheList() {
    os::CreateFolder(TINDOR_FIXTURE_DIR);
    os::CreateFolder(Scratch);
    const std::string capture = Scratch + "capture.raw";
    os::RemoveFile(capture);
    const std::string drivers = Scratch + "drivers.conf";
    EXPECT_TRUE(WriteAll(drivers, "virtual Tool device\nblock 440\npacing speed 5\n"
                                  "capture float " +
                                      capture + "\n"));
    std::vector<std::string> play = {"--device", "Tool device"};
    play.insert(play.end(), Files.begin(), Files.end());
    Heard heard;
    heard.Play = Start("tindor-play", play, drivers);
    heard.Play.Err = WithoutUnderruns(heard.Play.Err);
    heard.Capture = ReadAll(capture);
    heard.Listed = Start("playlist", Files, drivers);
    return heard;
}

std::string Said(const Run& run) {
    return std::to_string(run.Status) + "\n" + run.Out + "stderr\n" + run.Err;
}

#ifdef _WIN32
TEST(MixedList, PlaysAndListsAsTheLinuxToolsDid) {
    ASSERT_NE(ReadAll(Kept + "capture.raw"), "<missing>")
        << "no capture of the Linux build in " << Kept << ": run its tests first";
    const Heard heard = PlayTheList();
    EXPECT_EQ(Said(heard.Play), ReadAll(Kept + "tindor-play.txt"));
    // The silence after the end lasts until the player sees the end, which is timing.
    const std::string played = ReadAll(Kept + "capture.raw");
    ASSERT_GE(heard.Capture.size(), played.size());
    EXPECT_TRUE(heard.Capture.compare(0, played.size(), played) == 0) << "other bytes were played";
    EXPECT_EQ(heard.Capture.find_first_not_of('\0', played.size()), std::string::npos);
    EXPECT_EQ(Said(heard.Listed), ReadAll(Kept + "playlist.txt"));
}
#else
// The list: copies of the engine's fixtures under names that are not ASCII, and a CUE sheet
// that cuts a FLAC file in two.
void MakeTheList() {
    const std::string engine = std::string(TINDOR_FIXTURE_DIR) + "engine/";
    os::CreateFolder(List);
    const std::pair<const char*, std::string> copies[] = {{"flac16.flac", Files[0]},
                                                          {"wav_s16.wav", Files[1]},
                                                          {"alac16.m4a", Files[2]},
                                                          {"ten.flac", "ten.flac"}};
    for (const auto& [from, to] : copies) {
        const std::string bytes = ReadAll(engine + from);
        ASSERT_NE(bytes, "<missing>") << from;
        ASSERT_TRUE(WriteAll(List + to, bytes));
    }
    ASSERT_TRUE(WriteAll(List + "ten.cue", "PERFORMER \"Tindor\"\nTITLE \"Cut \u266B\"\n"
                                           "FILE \"ten.flac\" WAVE\n"
                                           "  TRACK 01 AUDIO\n    TITLE \"First\"\n"
                                           "    INDEX 01 00:00:00\n"
                                           "  TRACK 02 AUDIO\n    TITLE \"Second \u00E9\"\n"
                                           "    INDEX 01 00:04:17\n"));
}

TEST(MixedList, KeepsWhatTheLinuxToolsDidForTheWindowsBuild) {
    MakeTheList();
    const Heard heard = PlayTheList();
    ASSERT_EQ(heard.Play.Status, 0) << heard.Play.Err;
    ASSERT_EQ(heard.Listed.Status, 0) << heard.Listed.Err;
    // Five tracks heard gapless, as ffmpeg decodes them (ten.flac's decode is 16-bit, in float
    // form here), then the silence the device is left with.
    const std::string engine = std::string(TINDOR_FIXTURE_DIR) + "engine/";
    std::string expected;
    for (const char* ref : {"flac16.ref", "wav_s16.ref", "alac16.ref"})
        expected += ReadAll(engine + ref);
    const std::string pcm = ReadAll(engine + "ten.flacref");
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const float v = float(int16_t(uint8_t(pcm[i]) | uint8_t(pcm[i + 1]) << 8)) / 32768.0f;
        expected.append(reinterpret_cast<const char*>(&v), 4);
    }
    EXPECT_EQ(expected.size(), size_t(3 * 66150 + 441000) * 8);
    ASSERT_GE(heard.Capture.size(), expected.size());
    EXPECT_TRUE(heard.Capture.compare(0, expected.size(), expected) == 0);
    EXPECT_EQ(heard.Capture.find_first_not_of('\0', expected.size()), std::string::npos);
    EXPECT_EQ(std::count(heard.Play.Out.begin(), heard.Play.Out.end(), '\n'), 5) << heard.Play.Out;
    EXPECT_EQ(std::count(heard.Listed.Out.begin(), heard.Listed.Out.end(), '\n'), 6)
        << heard.Listed.Out;
    os::CreateFolder(Kept);
    EXPECT_TRUE(WriteAll(Kept + "tindor-play.txt", Said(heard.Play)));
    EXPECT_TRUE(WriteAll(Kept + "capture.raw", heard.Capture.substr(0, expected.size())));
    EXPECT_TRUE(WriteAll(Kept + "playlist.txt", Said(heard.Listed)));
}
#endif

} // namespace
