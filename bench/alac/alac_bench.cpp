// Decodes 10-minute ALAC files (44.1 kHz 16-bit and 96 kHz 24-bit stereo) to float on one
// thread and times ffmpeg's decoder on the same files in the same run; prints the ratios.
#include "alac/exports.h"
#include "tests/alac/test_engine.h"
#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace alactest;

namespace {

std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char line[512];
    while (fgets(line, sizeof line, p))
        out += line;
    pclose(p);
    return out;
}

bool MakeFile(const std::string& path, int rate, const char* format) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return true;
    std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                      "'sine=f=440:r=" +
                      std::to_string(rate) +
                      ":d=600' -f lavfi -i "
                      "'anoisesrc=c=pink:a=0.2:r=" +
                      std::to_string(rate) +
                      ":d=600' "
                      "-filter_complex '[0][1]amix=inputs=2,aformat=channel_layouts=stereo' "
                      "-c:a alac -sample_fmt " +
                      format + " '" + path + "'";
    return system(cmd.c_str()) == 0;
}

// Best of three runs of our decoder, in seconds.
double OurTime(const std::vector<uint8_t>& file, uint64_t& bytes) {
    double best = 1e9;
    std::vector<uint8_t> buffer(1 << 18);
    for (int run = 0; run < 3; ++run) {
        auto start = std::chrono::steady_clock::now();
        VexoStream h =
            alac::StreamCreateFile(&Services, 1, file.data(), 0, file.size(), 0x80200110);
        if (!h) return -1;
        bytes = 0;
        for (;;) {
            uint32_t r = ReadStream(h, buffer.data(), uint32_t(buffer.size()));
            bytes += r & ~VEXO_STREAMPROC_END;
            if (r & VEXO_STREAMPROC_END) break;
        }
        ResetEngine();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best) best = s;
    }
    return best;
}

// ffmpeg's own figure (-benchmark utime: its decoding thread's user time), best of three.
double FfmpegTime(const std::string& path) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        std::string out = Run("ffmpeg -hide_banner -nostdin -threads 1 -benchmark -i '" + path +
                              "' -f null - 2>&1");
        size_t at = out.find("utime=");
        if (at == std::string::npos) return -1;
        double s = atof(out.c_str() + at + 6);
        if (s < best) best = s;
    }
    return best;
}

} // namespace

int main() {
    std::string dir = std::string(TINDOR_FIXTURE_DIR) + "alac-bench/";
    mkdir(TINDOR_FIXTURE_DIR, 0755);
    mkdir(dir.c_str(), 0755);
    struct {
        const char* name;
        int rate;
        const char* format;
    } files[] = {{"stereo16_44k_10min.m4a", 44100, "s16p"},
                 {"stereo24_96k_10min.m4a", 96000, "s32p"}};
    for (auto& f : files) {
        std::string path = dir + f.name;
        if (!MakeFile(path, f.rate, f.format)) {
            fprintf(stderr, "cannot make %s\n", path.c_str());
            return 1;
        }
        std::vector<uint8_t> data = ReadFile(path);
        uint64_t bytes = 0;
        double ours = OurTime(data, bytes);
        double theirs = FfmpegTime(path);
        printf("%s: vxaa %.3f s (%llu float bytes), ffmpeg %.3f s; vxaa/ffmpeg %.2f, "
               "ffmpeg/vxaa %.2f\n",
               f.name, ours, (unsigned long long)bytes, theirs, ours / theirs, theirs / ours);
    }
    return 0;
}
