// tindor-play against mpv, as whole commands in pinned, interleaved pairs (run by hand):
//   peers_bench [--pairs N] [--cpu C] [--seconds S] [--only cpu|first] [work folder]
// 1. Processor time of the whole process playing the same file in real time (S seconds,
//    default 120) at 44.1/16 and at 96/24 FLAC: ours to a virtual device paced in real time,
//    mpv to its null output (also paced in real time). Target: ours / mpv <= 1.0.
// 2. First sound, from the command's start to the first non-zero byte the device receives:
//    ours through a virtual device capturing into a FIFO, mpv through its PCM output into a
//    FIFO. One file (target <= 1.0), a 90-file 62-minute playlist and 96 files of 0.05 s
//    (targets <= 1.5).
#include "bench/common/pairs.h"
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using bench::Command;

namespace {

std::string Dir;

// A FLAC file of pink noise; made once.
std::string MakeFlac(const std::string& name, int rate, int bits, double seconds) {
    const std::string flac = Dir + name + ".flac";
    if (bench::Exists(flac)) return flac;
    const std::string wav = Dir + name + ".wav";
    const bool made = bench::Shell("sox -n -r " + std::to_string(rate) + " -b " +
                                   std::to_string(bits) + " -c 2 '" + wav + "' synth " +
                                   std::to_string(seconds) + " pinknoise vol 0.3") &&
                      bench::Shell("flac -s -f -o '" + flac + "' '" + wav + "'");
    unlink(wav.c_str());
    return made ? flac : "";
}

// count copies of one file, named in order.
std::vector<std::string> MakeList(const std::string& name, int count, double seconds) {
    const std::string one = MakeFlac(name, 44100, 16, seconds);
    std::vector<std::string> list;
    if (one.empty()) return list;
    for (int i = 0; i < count; ++i) {
        char file[64];
        std::snprintf(file, sizeof file, "%s-%03d.flac", name.c_str(), i);
        const std::string path = Dir + file;
        if (!bench::Exists(path) && link(one.c_str(), path.c_str()) != 0) return {};
        list.push_back(path);
    }
    return list;
}

void WriteDevices(const std::string& capture) {
    std::ofstream(Dir + "drivers.conf")
        << "virtual Peers\nrates 44100 48000 96000\nblock 512\n"
           "pacing realtime\n"
        << (capture.empty() ? "" : "capture float " + capture) << "\n";
    setenv("VEXA_DRIVERS", (Dir + "drivers.conf").c_str(), 1);
}

Command Ours(const std::vector<std::string>& files) {
    Command c = {TINDOR_BIN_DIR "tindor-play", "--device", "Peers"};
    c.insert(c.end(), files.begin(), files.end());
    return c;
}

Command Mpv(const std::vector<std::string>& files, const std::vector<std::string>& output) {
    Command c = {"mpv", "--no-config", "--no-video", "--really-quiet"};
    c.insert(c.end(), output.begin(), output.end());
    c.insert(c.end(), files.begin(), files.end());
    return c;
}

double Since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Seconds from the command's start to the first non-zero byte it writes into the FIFO; the
// command is killed then. Negative when it ends or takes a minute without one.
double FirstSound(const Command& command, const std::string& fifo) {
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
    // Open first without blocking, so that the writer's open does not wait for a reader.
    const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return -1;
    std::vector<char*> args;
    for (const std::string& a : command)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    double found = -1;
    char block[65536];
    bool opened = false; // a reader sees end of file until a writer has opened the FIFO
    while (pid > 0 && found < 0 && Since(begin) < 60) {
        pollfd p{in, POLLIN, 0};
        poll(&p, 1, 5);
        const ssize_t n = read(in, block, sizeof block);
        if (n > 0) {
            opened = true;
            for (ssize_t i = 0; i < n && found < 0; ++i)
                if (block[i] != 0) found = Since(begin);
        } else if (n == 0 && opened) {
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(in);
    unlink(fifo.c_str());
    return found;
}

void ProcessorTime(int pairs, double seconds) {
    struct Form {
        const char* name;
        int rate, bits;
    } forms[] = {{"44.1/16", 44100, 16}, {"96/24", 96000, 24}};
    WriteDevices("");
    for (const Form& f : forms) {
        const std::string file =
            MakeFlac("play-" + std::to_string(f.rate) + "-" + std::to_string(f.bits) + "-" +
                         std::to_string(int(seconds)),
                     f.rate, f.bits, seconds);
        if (file.empty()) continue;
        const bench::PairFigures figures = bench::RunPairs(
            pairs, [&] { return bench::CommandSeconds(Ours({file})); },
            [&] { return bench::CommandSeconds(Mpv({file}, {"--ao=null"})); });
        bench::PrintPairs("processor time, " + std::to_string(int(seconds)) + " s FLAC " + f.name +
                              " in real time (target <= 1.0)",
                          "ours", "mpv", figures);
    }
}

void FirstSounds(int pairs) {
    const std::string fifo = Dir + "sound.fifo";
    WriteDevices(fifo);
    struct Case {
        const char* name;
        std::vector<std::string> files;
        double target;
    } cases[] = {{"one file", {MakeFlac("one", 44100, 16, 240)}, 1.0},
                 {"90 files, 62 minutes", MakeList("album", 90, 41.4), 1.5},
                 {"96 files of 0.05 s", MakeList("short", 96, 0.05), 1.5}};
    const std::vector<std::string> pcm = {"--ao=pcm", "--ao-pcm-waveheader=no",
                                          "--ao-pcm-file=" + fifo};
    for (const Case& c : cases) {
        if (c.files.empty() || c.files[0].empty()) continue;
        const bench::PairFigures figures = bench::RunPairs(
            pairs, [&] { return FirstSound(Ours(c.files), fifo); },
            [&] { return FirstSound(Mpv(c.files, pcm), fifo); });
        char what[128];
        std::snprintf(what, sizeof what, "first sound, %s (target <= %.1f)", c.name, c.target);
        bench::PrintPairs(what, "ours", "mpv", figures);
    }
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 120;
    std::string only;
    // Takes --seconds S and --only WHAT out; the common options read the rest.
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    const bench::Options o = bench::ParseOptions(int(rest.size()), rest.data(), TINDOR_BENCH_DIR);
    Dir = o.dir + "/";
    bench::Shell("mkdir -p '" + Dir + "'");
    if (!bench::Shell("mpv --version >/dev/null 2>&1")) {
        std::fprintf(stderr, "peers_bench: needs mpv (scripts/setup --bench installs it)\n");
        return 1;
    }
    const int cpu = bench::PinToOneProcessor(o.cpu);
    std::printf("pinned to processor %d, %d pairs\n", cpu, o.pairs);
    if (only.empty() || only == "first") FirstSounds(o.pairs);
    if (only.empty() || only == "cpu") ProcessorTime(o.pairs, seconds);
    return 0;
}
