// A real sound server for a test: PipeWire with WirePlumber and a null sink, on a private
// session bus and runtime folder (sound_server.sh), ended with the object, also when the test
// fails. ALSA's default then reaches the server through its ALSA plug-in.
#pragma once
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace soundserver {

class SoundServer {
  public:
    // rates: the rates the server may run at, the first its own (none: the server's defaults).
    explicit SoundServer(const std::vector<int>& rates = {}) {
        char folder[] = "/tmp/tindor-server-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        const std::string script =
            std::string(TINDOR_SOURCE_DIR) + "tests/outside/vexa/sound_server.sh";
        const std::string watched = std::to_string(getpid());
        std::vector<std::string> args{"dbus-run-session", "--", script, folder_, watched};
        for (int rate : rates)
            args.push_back(std::to_string(rate));
        session_ = fork();
        if (session_ == 0) {
            setsid(); // a group of its own, ended as one
            const std::string log = folder_ + "/session.log";
            if (!freopen("/dev/null", "r", stdin) || !freopen(log.c_str(), "w", stdout) ||
                !freopen(log.c_str(), "a", stderr))
                _exit(99);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(98);
        }
        for (int i = 0; i < 300 && !Ready(); ++i) // up to 15 s on a loaded machine
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    ~SoundServer() {
        if (session_ > 0) {
            kill(-session_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(session_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            kill(-session_, SIGKILL);
            waitpid(session_, &status, 0);
        }
        std::error_code e;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, e);
    }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool Ready() const { return !folder_.empty() && std::filesystem::exists(folder_ + "/ready"); }
    const std::string& Folder() const { return folder_; }

    // Points this process (and the processes it starts) at the server.
    void Use() const { setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1); }

    // The server dies at once, as in a crash; the script ends the rest of the session.
    void Kill() const {
        std::ifstream file(folder_ + "/pipewire.pid");
        pid_t pid = 0;
        if (file >> pid && pid > 0) kill(pid, SIGKILL);
    }

    // A shell command with the server's tools in its environment; true when it succeeds.
    bool Run(const std::string& command) const {
        const std::string line =
            "XDG_RUNTIME_DIR='" + folder_ + "' " + command + " >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }

    // Sends a command (Pause, Start, Suspend) to the null sink's node.
    bool SinkCommand(const std::string& command) const {
        return Run("sh -c 'id=$(pw-cli ls Node | grep -B3 \"node.name = \\\"testsink\\\"\" | "
                   "grep -o \"id [0-9]*\" | head -1 | cut -d\" \" -f2); "
                   "[ -n \"$id\" ] && pw-cli send-command $id " +
                   command + " {}'");
    }

    // The server closes the streams of ALSA clients, as when their node is destroyed.
    bool CloseAlsaStreams() const {
        return Run(
            "sh -c 'for id in $(pw-cli ls Node | grep -B6 \"node.name = \\\"ALSA Playback\\\"\" | "
            "grep -o \"id [0-9]*\" | cut -d\" \" -f2); do pw-cli destroy $id; done'");
    }

    // Records what the sink plays, as 32-bit integers at rate, into a WAV file until
    // StopRecording.
    pid_t StartRecording(const std::string& path, int rate) const {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
            const std::string r = std::to_string(rate);
            execlp("pw-record", "pw-record", "--target", "testsink", "-P",
                   "{ stream.capture.sink = true }", "--rate", r.c_str(), "--format", "s32",
                   "--channels", "2", path.c_str(), static_cast<char*>(nullptr));
            _exit(98);
        }
        return pid;
    }
    static void StopRecording(pid_t recorder) {
        if (recorder <= 0) return;
        kill(recorder, SIGINT);
        int status = 0;
        waitpid(recorder, &status, 0);
    }

  private:
    std::string folder_;
    pid_t session_ = -1;
};

} // namespace soundserver
