// Apple Lossless packet decoder: one compressed frame into interleaved 16-bit or float samples.
#pragma once
#include "alac/bit_reader.h"
#include <stdint.h>

namespace alac {

constexpr int32_t AlacOk = 0;
constexpr int32_t AlacMalformed = -50;
constexpr int32_t AlacNoMemory = -108;

struct AlacConfig {
    uint32_t frameLength;
    uint8_t compatibleVersion;
    uint8_t bitDepth;
    uint8_t pb;
    uint8_t mb;
    uint8_t kb;
    uint8_t numChannels;
    uint16_t maxRun;
    uint32_t maxFrameBytes;
    uint32_t avgBitRate;
    uint32_t sampleRate;
};

struct AlacDecoder {
    AlacConfig config;
    int32_t* mixU;
    int32_t* mixV;
    int32_t* predictor; // also holds the shift bytes, as 16-bit values
    uint32_t bufferEntries;
};

struct GolombParams {
    uint32_t mb0;
    uint32_t pb;
    uint32_t kb;
    uint32_t wb;
};

// The low `width` bits of v (1 to 32) as a signed number.
inline int32_t SignExtend(uint32_t v, uint32_t width) {
    uint32_t shift = 32 - width;
    return int32_t(v << shift) >> shift;
}

// Frame lengths above this are refused: the work and decode buffers are sized by them.
constexpr uint32_t MaxFrameLength = 1u << 20;

int32_t InitAlacDecoder(AlacDecoder& decoder, const uint8_t* cookie, uint32_t length);
void FreeAlacDecoder(AlacDecoder& decoder);

int32_t DecodeAlacPacket(AlacDecoder& decoder, BitReader& reader, void* output, uint32_t frameCount,
                         uint32_t channelCount, uint32_t* framesOut, bool asFloat);

int32_t DecodeResiduals(const GolombParams& params, BitReader& reader, int32_t* destination,
                        uint32_t count, uint32_t escapeWidth);

void UnpredictBlock(const int32_t* residuals, int32_t* output, uint32_t count,
                    int16_t* coefficients, uint32_t activeCount, uint32_t sampleWidth,
                    uint32_t denominatorShift);

// One channel of a pair for UnpredictPair; the output must not overlap the residuals.
struct PredictionChannel {
    const int32_t* residuals;
    int32_t* output;
    int16_t* coefficients;
    uint32_t activeCount;
    uint32_t denominatorShift;
};

// UnpredictBlock of both channels of a pair, which share the count and the sample width.
// `wide` lets it use 256-bit vectors where the processor has them (tests turn it off to try
// the 128-bit loop too).
void UnpredictPair(const PredictionChannel& u, const PredictionChannel& v, uint32_t count,
                   uint32_t sampleWidth, bool wide = true);

} // namespace alac
