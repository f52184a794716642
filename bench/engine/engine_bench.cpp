// Decoding speed of the engine against its peers in the same run: a 10-minute 44.1 kHz 16-bit
// stereo FLAC through vexu.dll to float against libFLAC called directly, and the same audio as
// WAV through vexo.dll against libsndfile's own float read. Best of five runs each.
#include "outside/include/vexo.h"

#include <FLAC/stream_decoder.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sndfile.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t ChunkBytes = 81608704;
using Clock = std::chrono::steady_clock;

std::vector<float> output(ChunkBytes / 4);

struct Engine {
    decltype(&Vexo_StreamCreateFile) create;
    decltype(&Vexo_FLAC_StreamCreateFile) createFlac;
    decltype(&Vexo_ChannelGetData) getData;
    decltype(&Vexo_StreamFree) free;
};

uint64_t ThroughEngine(const Engine& e, bool flac, const std::string& path) {
    VexoStream s = (flac ? e.createFlac : e.create)(0, path.c_str(), 0, 0, 0x00200110);
    if (s == 0) return 0;
    uint64_t total = 0;
    for (;;) {
        int32_t got = e.getData(s, output.data(), ChunkBytes);
        if (got <= 0) break;
        total += uint64_t(got);
        if (uint32_t(got) < ChunkBytes) break;
    }
    e.free(s);
    return total;
}

struct FlacDirect {
    size_t at = 0;
    uint64_t total = 0;
};

FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* user) {
    auto* d = static_cast<FlacDirect*>(user);
    uint32_t n = frame->header.blocksize;
    if (d->at + 2 * n > output.size()) d->at = 0;
    float* out = output.data() + d->at;
    const float scale = 1.0f / 32768.0f;
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = float(buffer[0][i]) * scale;
        out[2 * i + 1] = float(buffer[1][i]) * scale;
    }
    d->at += 2 * n;
    d->total += uint64_t(n) * 8;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

uint64_t LibFlacDirect(const std::string& path) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FlacDirect d;
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), OnWrite, nullptr, OnError, &d) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return d.total;
}

uint64_t SndfileDirect(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return 0;
    uint64_t total = 0;
    sf_count_t frames = ChunkBytes / 8;
    for (;;) {
        sf_count_t got = sf_readf_float(f, output.data(), frames);
        if (got <= 0) break;
        total += uint64_t(got) * 8;
    }
    sf_close(f);
    return total;
}

template <typename Run> double Best(Run run, uint64_t* bytes) {
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        *bytes = run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp/tindor-engine-bench";
    std::string wav = dir + "/ten-minutes.wav", flac = dir + "/ten-minutes.flac";
    std::string make =
        "mkdir -p '" + dir + "' && { [ -f '" + flac + "' ] || { sox -n -r 44100 -c 2 -b 16 '" +
        wav + "' synth 600 pinknoise vol 0.3 && flac -s -f -o '" + flac + "' '" + wav + "'; }; }";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "engine_bench: cannot make the files in %s\n", dir.c_str());
        return 1;
    }
    void* vexo = dlopen(TINDOR_LIB_DIR "vexo.dll", RTLD_NOW | RTLD_GLOBAL);
    void* vexu = dlopen(TINDOR_LIB_DIR "vexu.dll", RTLD_NOW);
    if (!vexo || !vexu) {
        std::fprintf(stderr, "engine_bench: %s\n", dlerror());
        return 1;
    }
    Engine e{reinterpret_cast<decltype(e.create)>(dlsym(vexo, "Vexo_StreamCreateFile")),
             reinterpret_cast<decltype(e.createFlac)>(dlsym(vexu, "Vexo_FLAC_StreamCreateFile")),
             reinterpret_cast<decltype(e.getData)>(dlsym(vexo, "Vexo_ChannelGetData")),
             reinterpret_cast<decltype(e.free)>(dlsym(vexo, "Vexo_StreamFree"))};
    uint64_t a = 0, b = 0, c = 0, d = 0;
    double flacEngine = Best([&] { return ThroughEngine(e, true, flac); }, &a);
    double flacDirect = Best([&] { return LibFlacDirect(flac); }, &b);
    double wavEngine = Best([&] { return ThroughEngine(e, false, wav); }, &c);
    double wavDirect = Best([&] { return SndfileDirect(wav); }, &d);
    std::printf(
        "FLAC through vexu  %.3f s  libFLAC directly   %.3f s  ratio %.3f  (%lu/%lu bytes)\n",
        flacEngine, flacDirect, flacEngine / flacDirect, a, b);
    std::printf(
        "WAV through vexo   %.3f s  libsndfile float   %.3f s  ratio %.3f  (%lu/%lu bytes)\n",
        wavEngine, wavDirect, wavEngine / wavDirect, c, d);
    return 0;
}
