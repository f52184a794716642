// ALAC decoding against ffmpeg's decoder, both as whole commands decoding the same 10-minute
// file (44.1 kHz 16-bit and 96 kHz 24-bit stereo) to float into /dev/null: processor time
// in pinned interleaved pairs, then instructions per frame under callgrind (60-second file
// minus 1-second file). Run by hand:
//   alac_bench [--pairs N] [--cpu C] [--no-count] [work folder]
#include "bench/common/pairs.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

using bench::Command;

namespace {

struct Format {
    const char* name;
    const char* tag;
    int rate;
    const char* sampleFormat;
};

std::string FilePath(const std::string& dir, const Format& f, int seconds) {
    return dir + "/" + f.tag + "_" + std::to_string(seconds) + "s.m4a";
}

// Music-like material: pink noise common to both channels, a tone on the left and noise of
// each channel's own, so that neither channel is a copy of the other.
bool MakeFile(const std::string& path, const Format& f, int seconds) {
    if (bench::Exists(path)) return true;
    auto input = [&](const std::string& source) {
        return " -f lavfi -i '" + source + ":r=" + std::to_string(f.rate) +
               ":d=" + std::to_string(seconds) + "'";
    };
    std::string mix = "[0]asplit[c1][c2];[c1][1][3]amix=inputs=3[l];[c2][2]amix=inputs=2[r];"
                      "[l][r]amerge=inputs=2";
    return bench::Shell(
        "ffmpeg -hide_banner -loglevel error -nostdin -y" + input("anoisesrc=c=pink:a=0.3:seed=7") +
        input("anoisesrc=c=pink:a=0.1:seed=8") + input("anoisesrc=c=pink:a=0.1:seed=9") +
        input("sine=f=440") + " -filter_complex '" + mix + "' -c:a alac -sample_fmt " +
        f.sampleFormat + " '" + path + "'");
}

Command Ours(const std::string& path) {
    return {TINDOR_BIN_DIR "decode", path, "/dev/null"};
}

Command Ffmpeg(const std::string& path) {
    return {"ffmpeg", "-nostdin", "-threads", "1", "-i", path, "-f", "f32le", "-y", "/dev/null"};
}

} // namespace

int main(int argc, char** argv) {
    int pairs = 9, cpu = -1;
    bool count = true;
    std::string dir = TINDOR_BENCH_DIR;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--pairs") && i + 1 < argc)
            pairs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--cpu") && i + 1 < argc)
            cpu = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--no-count"))
            count = false;
        else
            dir = argv[i];
    }
    if (pairs < 1) pairs = 1;
    const Format formats[] = {{"ALAC 44.1 kHz 16-bit", "alac16_44k", 44100, "s16p"},
                              {"ALAC 96 kHz 24-bit", "alac24_96k", 96000, "s32p"}};
    if (!bench::Shell("mkdir -p '" + dir + "'")) return 1;
    for (const Format& f : formats)
        for (int seconds : {600, 60, 1})
            if (!MakeFile(FilePath(dir, f, seconds), f, seconds)) {
                fprintf(stderr, "alac_bench: cannot make %s\n", FilePath(dir, f, seconds).c_str());
                return 1;
            }
    int pinned = bench::PinToOneProcessor(cpu);
    printf("pinned to processor %d; processor seconds (user + system) of whole commands\n", pinned);
    for (const Format& f : formats) {
        std::string path = FilePath(dir, f, 600);
        bench::PairFigures t = bench::RunPairs(
            pairs, [&] { return bench::CommandSeconds(Ours(path)); },
            [&] { return bench::CommandSeconds(Ffmpeg(path)); });
        bench::PrintPairs(std::string(f.name) + ", 10 min", "vxaa", "ffmpeg", t);
    }
    if (!count) return 0;
    for (const Format& f : formats) {
        std::string scratch = dir + "/callgrind.out";
        std::string longFile = FilePath(dir, f, 60), shortFile = FilePath(dir, f, 1);
        uint64_t longFrames = uint64_t(f.rate) * 60, shortFrames = uint64_t(f.rate);
        double ours = bench::InstructionsPerFrame(
            bench::CommandInstructions(Ours(longFile), scratch),
            bench::CommandInstructions(Ours(shortFile), scratch), longFrames, shortFrames);
        double theirs = bench::InstructionsPerFrame(
            bench::CommandInstructions(Ffmpeg(longFile), scratch),
            bench::CommandInstructions(Ffmpeg(shortFile), scratch), longFrames, shortFrames);
        printf("%s: instructions per frame vxaa %.1f, ffmpeg %.1f; vxaa/ffmpeg %.3f\n", f.name,
               ours, theirs, ours / theirs);
        fflush(stdout);
    }
    return 0;
}
