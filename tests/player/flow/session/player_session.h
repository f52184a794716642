// The whole player as a process: the test build copied into a folder of the case's own, with
// its own home, a device configuration (VEXA_DRIVERS) and a script of headless input
// (TINDOR_TEST_SCRIPT). A run gives the exit code, the script's trace lines and the message
// boxes shown.
#pragma once
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "player/shell/settings_file.h"
#include "tests/player/flow/session/wav_file.h"
#include "tests/player/shell/engine_scratch.h"
#include "tests/player/shell/other_players.h"

extern char** environ;

namespace session {

namespace fs = std::filesystem;

struct Box {
    std::string Title, Text;
    uint32_t Style = 0;
};

struct Outcome {
    int ExitCode = -1;              // -1: did not exit normally, or was ended
    bool HandedOver = false;        // start-up reached the start-up sequence
    std::vector<std::string> Trace; // the script's lines, after "hand-over"
    std::vector<Box> Boxes;

    // The first trace line that starts with the prefix; "" when none does.
    std::string Line(const std::string& prefix) const {
        for (const std::string& line : Trace)
            if (line.rfind(prefix, 0) == 0) return line;
        return "";
    }
    bool Has(const std::string& line) const {
        return std::find(Trace.begin(), Trace.end(), line) != Trace.end();
    }
    // The numbers of "time N" lines, in order.
    std::vector<long> Times() const {
        std::vector<long> times;
        for (const std::string& line : Trace)
            if (line.rfind("time ", 0) == 0) times.push_back(std::stol(line.substr(5)));
        return times;
    }
};

inline std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class PlayerSession : public testing::Test {
  protected:
    void SetUp() override {
        Root = scratch::MakeFolder("session");
        fs::create_directories(Root / "bin");
        fs::create_directories(Root / "home");
        fs::create_directories(Root / "music");
        fs::copy_file(TINDOR_TEST_BUILD, Program(), fs::copy_options::overwrite_existing);
        fs::permissions(Program(), fs::perms::owner_all);
        Devices("");
    }
    void TearDown() override { fs::remove_all(Root); }

    fs::path Program() const { return Root / "bin" / "Tindor light"; }
    fs::path SettingsFile() const { return Root / "bin" / "lp.is"; }
    std::string File(const std::string& name) const { return (Root / name).string(); }

    // The output library's configuration; relative capture paths lie beside it, in Root.
    void Devices(const std::string& text) { std::ofstream(Root / "drivers.conf") << text; }

    void WriteSettings(const std::string& driver, uint8_t pair, uint8_t rate96, uint8_t rate192,
                       uint8_t rate384, int8_t level = 95, uint8_t control = 0, uint8_t cover = 1) {
        PlayerSettings inUse;
        inUse.VolumeLevel = level;
        inUse.VolumeControl = control;
        inUse.ShowCover = cover;
        const std::vector<uint8_t> bytes = WriteSettingsBytes(
            SettingsToStore(inUse, SettingsDevice{driver, pair, rate96, rate192, rate384}));
        scratch::WriteBytes(SettingsFile(), scratch::Bytes(bytes.begin(), bytes.end()));
    }

    // A 16-bit stereo WAV in the case's music folder; its path.
    std::string Wav(const std::string& name, uint32_t frames, int seed, int32_t rate = 44100) {
        const fs::path path = Root / "music" / name;
        WriteWav(path, rate, Samples(frames, seed));
        return path.string();
    }

    Outcome Play(const std::string& script, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::ofstream(Root / "script.txt") << script;
        for (int attempt = 1;; ++attempt) {
            fs::remove(Root / "boxes.txt");
            fs::remove(Root / "bin" / "startup-trace.txt");
            // Each run takes its turn on the machine, so that other test runs wait for one
            // run rather than for a whole table of them.
            const other_players::MachineLock lock;
            if (!other_players::WaitUntilAlone({})) return {};
            other_players::Watch watch;
            pid_t pid = -1;
            Outcome run = RunOnce(pid, limit);
            watch.End();
            // Another test's player beside this one may have been counted by the instance
            // check: a refused start proves nothing then and is made again.
            if (run.HandedOver || !watch.SawOthers({pid}) || attempt == 5) return run;
        }
    }

    fs::path Root;

  private:
    std::vector<std::string> Environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const char* ours[] = {"HOME=", "XDG_DATA_HOME=", "TINDOR_HEADLESS_RECORD=",
                                  "TINDOR_TEST_SCRIPT=", "VEXA_DRIVERS="};
            if (std::none_of(std::begin(ours), std::end(ours),
                             [&entry](const char* name) { return entry.starts_with(name); })) {
                env.push_back(entry);
            }
        }
        env.push_back("HOME=" + (Root / "home").string());
        env.push_back("XDG_DATA_HOME=" + (Root / "data").string());
        env.push_back("TINDOR_HEADLESS_RECORD=" + (Root / "boxes.txt").string());
        env.push_back("TINDOR_TEST_SCRIPT=" + (Root / "script.txt").string());
        env.push_back("VEXA_DRIVERS=" + (Root / "drivers.conf").string());
        return env;
    }

    Outcome RunOnce(pid_t& pid, std::chrono::seconds limit) {
        Outcome run;
        std::vector<std::string> env = Environment();
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = Program().string();
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
            ADD_FAILURE() << "the test build does not start";
            return run;
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the player did not end within " << limit.count() << " s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        bool after = false;
        for (const std::string& line : Lines(Root / "bin" / "startup-trace.txt")) {
            if (after) run.Trace.push_back(line);
            if (line == "hand-over") run.HandedOver = after = true;
        }
        for (const std::string& line : Lines(Root / "boxes.txt")) {
            std::istringstream fields(line);
            Box box;
            std::string style;
            std::getline(fields, box.Title, '\t');
            std::getline(fields, box.Text, '\t');
            std::getline(fields, style);
            box.Style = uint32_t(std::stoul(style));
            run.Boxes.push_back(box);
        }
        return run;
    }
};

// Leaves the start-up window by its timer, chooses the device by its row (with its second
// pair when asked), and starts from the options window.
inline std::string ChooseDevice(const std::string& name, bool secondPair = false) {
    std::string script = "await window 21\n";
    if (secondPair) script += "clickout " + name + "\n";
    return script + "clickrow " + name + "\nawait window 22\nclickg 550 5 5\n";
}

// Space at the start-up window: straight to the main window.
inline const char* SkipSelection = "await window 2\nkey Space\nawait window 1\n";

} // namespace session
