// Decoding speed of the engine against its peers, on 10-minute stereo files at 44.1 kHz 16-bit
// and 96 kHz 24-bit, in pinned interleaved pairs:
// - in this process: FLAC through vexu.dll to float against libFLAC called directly, and WAV
//   through vexo.dll against libsndfile's own float read;
// - as whole commands: the decode tool against ffmpeg, both decoding to float into /dev/null.
// Then instructions per frame under callgrind (60-second file minus 1-second file), where
// this program's own sides run as commands through --decode.
// Run by hand:
//   engine_bench [--pairs N] [--cpu C] [--no-count] [work folder]
//   engine_bench --decode vexu|libflac|vexo|sndfile FILE
#include "bench/common/pairs.h"
#include "outside/include/vexo.h"

#include <FLAC/stream_decoder.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sndfile.h>
#include <string>
#include <vector>

using bench::Command;

namespace {

constexpr uint32_t ChunkBytes = 81608704;

// Allocated once at start-up and shared by the in-process decoders, so no timed call pays for the
// allocation. Its contents are overwritten and never read back.
std::vector<float> output(ChunkBytes / 4);

// The pointer types come from the header's own declarations through decltype, so calls through
// them are checked against those signatures.
struct Engine {
    decltype(&Vexo_StreamCreateFile) create = nullptr;
    decltype(&Vexo_FLAC_StreamCreateFile) createFlac = nullptr;
    decltype(&Vexo_ChannelGetData) getData = nullptr;
    decltype(&Vexo_StreamFree) free = nullptr;
};

bool LoadEngine(Engine& e) {
    // vexo.dll goes first and with RTLD_GLOBAL, which makes its symbols available to vexu.dll
    // loaded after it. The folder macro is joined to the name as a literal, so it must end in a
    // slash. The handles are kept open until the process ends, as the pointers in e need them.
    void* vexo = dlopen(TINDOR_LIB_DIR "vexo.dll", RTLD_NOW | RTLD_GLOBAL);
    void* vexu = dlopen(TINDOR_LIB_DIR "vexu.dll", RTLD_NOW);
    if (!vexo || !vexu) {
        std::fprintf(stderr, "engine_bench: %s\n", dlerror());
        return false;
    }
    e.create = reinterpret_cast<decltype(e.create)>(dlsym(vexo, "Vexo_StreamCreateFile"));
    e.createFlac =
        reinterpret_cast<decltype(e.createFlac)>(dlsym(vexu, "Vexo_FLAC_StreamCreateFile"));
    e.getData = reinterpret_cast<decltype(e.getData)>(dlsym(vexo, "Vexo_ChannelGetData"));
    e.free = reinterpret_cast<decltype(e.free)>(dlsym(vexo, "Vexo_StreamFree"));
    return e.create && e.createFlac && e.getData && e.free;
}

// Whole file to float, as the player's loader reads it.
bool ThroughEngine(const Engine& e, bool flac, const std::string& path) {
    // Only the creating call differs between FLAC and WAV; both kinds of stream are read and freed
    // through the functions of vexo.dll.
    VexoStream s = (flac ? e.createFlac : e.create)(0, path.c_str(), 0, 0, 0x00200110);
    if (s == 0) return false;
    uint64_t total = 0;
    for (;;) {
        int32_t got = e.getData(s, output.data(), ChunkBytes);
        if (got <= 0) break;
        total += uint64_t(got);
        // A short read is taken as the end of the file, which saves one more call. With full
        // chunks, 600 s of 44.1 kHz stereo float is 211,680,000 bytes: two whole chunks and a
        // third of 48,462,592 bytes.
        if (uint32_t(got) < ChunkBytes) break;
    }
    e.free(s);
    return total > 0;
}

// The position counts floats in the output buffer, while the total counts bytes.
struct FlacDirect {
    size_t at = 0;
    uint64_t total = 0;
};

// Each block to interleaved float in the same buffer the engine's side fills.
FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* user) {
    auto* d = static_cast<FlacDirect*>(user);
    uint32_t n = frame->header.blocksize, channels = frame->header.channels;
    // Starts over at the front when the block would not fit. Stereo blocks of 4096 samples take
    // 8192 floats each, so 2490 of them fit and the next one wraps. A single block must be smaller
    // than the whole buffer.
    if (d->at + channels * n > output.size()) d->at = 0;
    float* out = output.data() + d->at;
    // Maps full scale to 1: at 16 bits the factor is 1/32768, so -32768 becomes -1.0, and at 24
    // bits it is 1/8388608.
    const float scale = 1.0f / float(1u << (frame->header.bits_per_sample - 1));
    // libFLAC delivers one array per channel; the loops interleave them into left, right, left,
    // right.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            out[channels * i + c] = float(buffer[c][i]) * scale;
    d->at += channels * n;
    d->total += uint64_t(n) * channels * 4;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

bool LibFlacDirect(const std::string& path) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FlacDirect d;
    // With checking off, no time goes into hashing the decoded samples.
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), OnWrite, nullptr, OnError, &d) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return d.total > 0;
}

bool SndfileDirect(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return false;
    uint64_t total = 0;
    // The call counts frames, not floats, so the buffer size is divided by the channels:
    // 10,201,088 frames for stereo. This is read from info, which sf_open has filled by now.
    sf_count_t frames = ChunkBytes / 4 / info.channels;
    // Reads until the library returns nothing, so a whole file ends with one call that gives 0
    // frames.
    for (;;) {
        sf_count_t got = sf_readf_float(f, output.data(), frames);
        if (got <= 0) break;
        total += uint64_t(got);
    }
    sf_close(f);
    return total > 0;
}

// One side of an in-process pair, by name.
bool DecodeOne(const Engine& e, const std::string& way, const std::string& path) {
    // The two engine names need a filled Engine, the other two ignore it. The same names serve the
    // pairs in this process and the --decode command line.
    if (way == "vexu") return ThroughEngine(e, true, path);
    if (way == "vexo") return ThroughEngine(e, false, path);
    if (way == "libflac") return LibFlacDirect(path);
    if (way == "sndfile") return SndfileDirect(path);
    return false;
}

struct Format {
    const char* name;
    const char* tag;
    int rate, bits;
};

// Gives names such as s16_44k_600s.flac, so files of different formats and lengths share one
// folder.
std::string FilePath(const std::string& dir, const Format& f, int seconds, const char* ext) {
    return dir + "/" + f.tag + "_" + std::to_string(seconds) + "s." + ext;
}

bool MakeFiles(const std::string& dir, const Format& f, int seconds) {
    std::string wav = FilePath(dir, f, seconds, "wav"), flac = FilePath(dir, f, seconds, "flac");
    // Both files must be there, otherwise both are made again. The FLAC is encoded from the WAV,
    // so the two hold the same samples.
    if (bench::Exists(wav) && bench::Exists(flac)) return true;
    return bench::Shell("sox -n -r " + std::to_string(f.rate) + " -c 2 -b " +
                        std::to_string(f.bits) + " '" + wav + "' synth " + std::to_string(seconds) +
                        " pinknoise sine 440 vol 0.3 && flac -s -f -o '" + flac + "' '" + wav +
                        "' 2>/dev/null"); // flac warns of the WAV's fact chunk
}

Command Tool(const std::string& path) {
    return {TINDOR_BIN_DIR "decode", path, "/dev/null"};
}

Command Ffmpeg(const std::string& path) {
    // One thread keeps ffmpeg's decoding comparable on a single processor, and -nostdin keeps it
    // from reading the terminal. -y is needed because /dev/null already exists and ffmpeg would
    // otherwise refuse or ask before writing there.
    return {"ffmpeg", "-nostdin", "-threads", "1", "-i", path, "-f", "f32le", "-y", "/dev/null"};
}

} // namespace

int main(int argc, char** argv) {
    Engine e;
    // Handled before the options, since ParseOptions would take these words for the work folder.
    // The exit status is the only result, and that is what CommandInstructions checks.
    if (argc == 4 && !std::strcmp(argv[1], "--decode"))
        return LoadEngine(e) && DecodeOne(e, argv[2], argv[3]) ? 0 : 1;
    bool count = true;
    const bench::Options options =
        bench::ParseOptions(argc, argv, TINDOR_BENCH_DIR, [&](const char* arg) {
            // strcmp gives non-zero for a different argument, which is handed back and becomes the
            // work folder.
            if (std::strcmp(arg, "--no-count")) return false;
            count = false;
            return true;
        });
    const int pairs = options.pairs, cpu = options.cpu;
    const std::string& dir = options.dir;
    if (!LoadEngine(e)) return 1;
    const Format formats[] = {{"44.1 kHz 16-bit", "s16_44k", 44100, 16},
                              {"96 kHz 24-bit", "s24_96k", 96000, 24}};
    if (!bench::Shell("mkdir -p '" + dir + "'")) return 1;
    // The 600-second files serve the timings, the 60- and 1-second ones the instruction counts.
    for (const Format& f : formats)
        for (int seconds : {600, 60, 1})
            if (!MakeFiles(dir, f, seconds)) {
                std::fprintf(stderr, "engine_bench: cannot make the files in %s\n", dir.c_str());
                return 1;
            }
    struct Side {
        const char* kind;
        const char* ext;
        const char* ours;
        const char* peer;
    } sides[] = {{"FLAC", "flac", "vexu", "libflac"}, {"WAV", "wav", "vexo", "sndfile"}};
    // Pinned only after the files are made, so sox and flac may still use the other processors.
    int pinned = bench::PinToOneProcessor(cpu);
    std::printf("pinned to processor %d; processor seconds (user + system)\n", pinned);
    for (const Side& s : sides)
        for (const Format& f : formats) {
            std::string path = FilePath(dir, f, 600, s.ext);
            std::string what = std::string(s.kind) + " " + f.name + ", 10 min, in process";
            bench::PrintPairs(
                what, s.ours, s.peer,
                bench::RunPairs(
                    pairs,
                    [&] { return bench::CallSeconds([&] { return DecodeOne(e, s.ours, path); }); },
                    [&] {
                        return bench::CallSeconds([&] { return DecodeOne(e, s.peer, path); });
                    }));
        }
    for (const Side& s : sides)
        for (const Format& f : formats) {
            std::string path = FilePath(dir, f, 600, s.ext);
            std::string what = std::string(s.kind) + " " + f.name + ", 10 min, commands";
            // Both sides are child processes here, so program start and library loading are part
            // of both times, unlike in the pairs above.
            bench::PrintPairs(what, "decode", "ffmpeg",
                              bench::RunPairs(
                                  pairs, [&] { return bench::CommandSeconds(Tool(path)); },
                                  [&] { return bench::CommandSeconds(Ffmpeg(path)); }));
        }
    if (!count) return 0;
    std::string scratch = dir + "/callgrind.out";
    for (const Side& s : sides)
        for (const Format& f : formats) {
            // Takes any callable that turns a path into a command, hence auto: the lambdas from
            // self as well as Tool and Ffmpeg. At 44.1 kHz the difference in instructions is
            // divided by 2,646,000 - 44,100 = 2,601,900 frames. The two runs can share the scratch
            // file because they follow one another and each removes it when done.
            auto perFrame = [&](auto command) {
                return bench::InstructionsPerFrame(
                    bench::CommandInstructions(command(FilePath(dir, f, 60, s.ext)), scratch),
                    bench::CommandInstructions(command(FilePath(dir, f, 1, s.ext)), scratch),
                    uint64_t(f.rate) * 60, uint64_t(f.rate));
            };
            // Builds a command that starts this same program in its --decode mode. The inner
            // lambda copies way, since it is called after self has returned.
            auto self = [&](const char* way) {
                return [=](const std::string& path) {
                    return Command{argv[0], "--decode", way, path};
                };
            };
            double ours = perFrame(self(s.ours)), peer = perFrame(self(s.peer));
            double tool = perFrame(Tool), ffmpeg = perFrame(Ffmpeg);
            std::printf("%s %s: instructions per frame %s %.1f, %s %.1f (%s/%s %.3f); decode "
                        "%.1f, ffmpeg %.1f (decode/ffmpeg %.3f)\n",
                        s.kind, f.name, s.ours, ours, s.peer, peer, s.ours, s.peer, ours / peer,
                        tool, ffmpeg, tool / ffmpeg);
            // The counting runs are slow, so each result is pushed out before the next one starts,
            // even when the output goes to a file.
            std::fflush(stdout);
        }
    return 0;
}
