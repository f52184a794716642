// Builds ALAC packets bit by bit for the tests: elements the encoder we compare with never
// writes (odd depths, shift bytes, partial frames, data and fill elements, long zero runs).
#pragma once
#include <stdint.h>
#include <vector>

namespace alactest {

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
    void Put(uint64_t value, uint32_t count); // most significant first
    void Align();
};

struct PacketConfig {
    uint32_t frameLength = 4096;
    uint8_t bitDepth = 16;
    uint8_t pb = 40, mb = 10, kb = 14;
    uint8_t channels = 2;
    uint32_t sampleRate = 44100;
};

// The 24-byte configuration, optionally wrapped as an 'alac' atom (36 bytes), as files carry it.
std::vector<uint8_t> MakeCookie(const PacketConfig& config, bool wrapped = true);

struct ElementOptions {
    uint32_t shiftBytes = 0;
    bool uncompressed = false;
    int64_t partialFrames = -1; // >= 0 writes a partial frame count
    int32_t mixWeight = 0;      // pairs only
    uint32_t mixShift = 0;
    uint32_t pbFactor = 4;
    uint32_t tag = 0; // 0 single, 3 low-frequency; pairs use WritePair
};

// Samples are bitDepth-wide values; residuals are coded without prediction.
void WriteSingle(BitWriter& w, const PacketConfig& c, const std::vector<int32_t>& samples,
                 const ElementOptions& o = {});
void WritePair(BitWriter& w, const PacketConfig& c, const std::vector<int32_t>& left,
               const std::vector<int32_t>& right, const ElementOptions& o = {});
// Adaptive Golomb-Rice residuals exactly as the decoder reads them back.
void WriteResiduals(BitWriter& w, const std::vector<int32_t>& residuals, uint32_t mb, uint32_t pb,
                    uint32_t kb, uint32_t escapeWidth);
void WriteDataStream(BitWriter& w, const std::vector<uint8_t>& data, bool align);
void WriteFill(BitWriter& w, uint32_t count);
void WriteEnd(BitWriter& w);

// Expected decoder output of one bitDepth-wide sample.
float ToFloat(int32_t v, uint32_t bitDepth);
int16_t ToInt16(int32_t v, uint32_t bitDepth);

} // namespace alactest
