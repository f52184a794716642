// One packet through the decoder: the first 24 bytes are the cookie, the rest the packet.
#include "alac/alac_decoder.h"
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 24) return 0;
    uint8_t cookie[24];
    memcpy(cookie, data, 24);
    // Keep the frame length small enough for quick runs; every other field stays fuzzed.
    cookie[0] = cookie[1] = 0;
    cookie[2] &= 0x3F;
    alac::AlacDecoder d{};
    if (alac::InitAlacDecoder(d, cookie, 24) != 0) {
        alac::FreeAlacDecoder(d);
        return 0;
    }
    // The packet sits in a buffer of exactly its size plus the 4 spare bytes.
    size_t packetSize = size - 24;
    uint8_t* packet = static_cast<uint8_t*>(malloc(packetSize + alac::PacketSpareBytes));
    memcpy(packet, data + 24, packetSize);
    memset(packet + packetSize, 0, alac::PacketSpareBytes);
    const alac::AlacConfig& c = d.config;
    std::vector<float> out(size_t(c.frameLength) * c.numChannels);
    for (bool asFloat : {true, false}) {
        alac::BitReader reader = alac::MakeBitReader(packet, packetSize);
        uint32_t frames = 0;
        alac::DecodeAlacPacket(d, reader, out.data(), c.frameLength, c.numChannels, &frames,
                               asFloat);
    }
    free(packet);
    alac::FreeAlacDecoder(d);
    return 0;
}
