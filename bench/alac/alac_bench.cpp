// ALAC decoding against ffmpeg's decoder, both as whole commands decoding the same 10-minute
// file to float into /dev/null: processor time in pinned interleaved pairs, then
// instructions per frame under callgrind (60-second file minus 1-second file). The files are
// kinds of music that stress the decoder differently: music-like (distinct channels), loud
// and noise-like (long codes, few bits saved), quiet (short codes, the smallest Rice
// parameters), identical channels (a silent difference channel) and 96 kHz 24-bit (shift
// bytes). Run by hand:
//   alac_bench [--pairs N] [--cpu C] [--no-count] [--only TAG] [work folder]
#include "bench/common/pairs.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

using bench::Command;

namespace {

struct Material {
    const char* name;
    const char* tag;
    int rate;
    const char* sampleFormat;
    std::vector<std::string> sources; // lavfi sources, without rate and length
    std::string graph;                // over the sources, ending in two channels
};

// Pink noise common to both channels, a tone on the left and noise of each channel's own, so
// that neither channel is a copy of the other.
const std::vector<std::string> MusicSources = {"anoisesrc=c=pink:a=0.3:seed=7",
                                               "anoisesrc=c=pink:a=0.1:seed=8",
                                               "anoisesrc=c=pink:a=0.1:seed=9", "sine=f=440"};
const std::string Distinct =
    "[0]asplit[c1][c2];[c1][1][3]amix=inputs=3[l];[c2][2]amix=inputs=2[r];[l][r]amerge=inputs=2";

const Material Materials[] = {
    {"music-like 44.1 kHz 16-bit", "alac16_44k", 44100, "s16p", MusicSources, Distinct},
    // Mostly white noise near full scale: the predictor gains little, codes are long.
    {"loud noise-like 44.1 kHz 16-bit",
     "loud16_44k",
     44100,
     "s16p",
     {"anoisesrc=c=white:a=0.5:seed=7", "anoisesrc=c=pink:a=0.5:seed=8",
      "anoisesrc=c=white:a=0.5:seed=9", "sine=f=440"},
     Distinct + ",volume=6dB,alimiter=limit=0.9"},
    // The music 30 dB down: small residuals and the smallest Rice parameters.
    {"quiet 44.1 kHz 16-bit", "quiet16_44k", 44100, "s16p", MusicSources,
     Distinct + ",volume=-30dB"},
    // One signal on both channels: the difference channel is silent.
    {"identical channels 44.1 kHz 16-bit",
     "same16_44k",
     44100,
     "s16p",
     {"anoisesrc=c=pink:a=0.3:seed=7", "sine=f=440"},
     "[0][1]amix=inputs=2,asplit[l][r];[l][r]amerge=inputs=2"},
    {"music-like 96 kHz 24-bit", "alac24_96k", 96000, "s32p", MusicSources, Distinct},
};

std::string FilePath(const std::string& dir, const Material& m, int seconds) {
    return dir + "/" + m.tag + "_" + std::to_string(seconds) + "s.m4a";
}

bool MakeFile(const std::string& path, const Material& m, int seconds) {
    if (bench::Exists(path)) return true;
    std::string line = "ffmpeg -hide_banner -loglevel error -nostdin -y";
    for (const std::string& source : m.sources)
        line += " -f lavfi -i '" + source + ":r=" + std::to_string(m.rate) +
                ":d=" + std::to_string(seconds) + "'";
    return bench::Shell(line + " -filter_complex '" + m.graph + "' -c:a alac -sample_fmt " +
                        m.sampleFormat + " '" + path + "'");
}

Command Ours(const std::string& path) {
    return {TINDOR_BIN_DIR "decode", path, "/dev/null"};
}

Command Ffmpeg(const std::string& path) {
    return {"ffmpeg", "-nostdin", "-threads", "1", "-i", path, "-f", "f32le", "-y", "/dev/null"};
}

} // namespace

int main(int argc, char** argv) {
    bool count = true;
    std::string only;
    bool onlyNext = false;
    bench::Options options =
        bench::ParseOptions(argc, argv, TINDOR_BENCH_DIR, [&](const char* arg) {
            if (onlyNext) return only = arg, onlyNext = false, true;
            if (!strcmp(arg, "--no-count")) return count = false, true;
            if (!strcmp(arg, "--only")) return onlyNext = true, true;
            return false;
        });
    std::vector<const Material*> chosen;
    for (const Material& m : Materials)
        if (only.empty() || only == m.tag) chosen.push_back(&m);
    if (chosen.empty()) {
        fprintf(stderr, "alac_bench: no material %s\n", only.c_str());
        return 2;
    }
    const std::string& dir = options.dir;
    if (!bench::Shell("mkdir -p '" + dir + "'")) return 1;
    for (const Material* m : chosen)
        for (int seconds : {600, 60, 1})
            if (!MakeFile(FilePath(dir, *m, seconds), *m, seconds)) {
                fprintf(stderr, "alac_bench: cannot make %s\n", FilePath(dir, *m, seconds).c_str());
                return 1;
            }
    int pinned = bench::PinToOneProcessor(options.cpu);
    printf("pinned to processor %d; processor seconds (user + system) of whole commands\n", pinned);
    for (const Material* m : chosen) {
        std::string path = FilePath(dir, *m, 600);
        bench::PairFigures t = bench::RunPairs(
            options.pairs, [&] { return bench::CommandSeconds(Ours(path)); },
            [&] { return bench::CommandSeconds(Ffmpeg(path)); });
        bench::PrintPairs(std::string(m->name) + ", 10 min", "vxaa", "ffmpeg", t);
    }
    if (!count) return 0;
    for (const Material* m : chosen) {
        std::string scratch = dir + "/callgrind.out";
        std::string longFile = FilePath(dir, *m, 60), shortFile = FilePath(dir, *m, 1);
        uint64_t longFrames = uint64_t(m->rate) * 60, shortFrames = uint64_t(m->rate);
        double ours = bench::InstructionsPerFrame(
            bench::CommandInstructions(Ours(longFile), scratch),
            bench::CommandInstructions(Ours(shortFile), scratch), longFrames, shortFrames);
        double theirs = bench::InstructionsPerFrame(
            bench::CommandInstructions(Ffmpeg(longFile), scratch),
            bench::CommandInstructions(Ffmpeg(shortFile), scratch), longFrames, shortFrames);
        printf("%s: instructions per frame vxaa %.1f, ffmpeg %.1f; vxaa/ffmpeg %.3f\n", m->name,
               ours, theirs, ours / theirs);
        fflush(stdout);
    }
    return 0;
}
