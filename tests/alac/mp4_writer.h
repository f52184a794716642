// A small M4A writer for the tests: one ALAC track from given packets, with the atom orders
// and table forms the reader must handle.
#pragma once
#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

namespace alactest {

struct Mp4Track {
    std::vector<uint8_t> cookie; // tail of the sample entry
    std::vector<std::vector<uint8_t>> packets;
    std::vector<std::pair<uint32_t, uint32_t>> timeToSample; // (packets, duration)
    uint32_t sampleRate = 44100;
    uint16_t channels = 2;
};

struct Mp4Options {
    bool movieFirst = true;    // ftyp, moov, mdat (faststart) or ftyp, mdat, moov
    bool chunkOffsets = true;  // write stco
    bool co64 = false;         // a 64-bit chunk-offset table instead of stco
    bool uniformSizes = false; // stsz with a uniform size
    bool shortFtyp = false;    // a 12-byte ftyp
    std::string brand = "M4A ";
    bool videoTrackFirst = false; // an 'avc1' track before the audio track
    bool secondAlacTrack = false; // a second ALAC track with other packets
    uint32_t packetsPerChunk = 0; // 0: one chunk for all
    bool extraStblAtom = false;   // an 'stss' inside stbl
    uint32_t dataGap = 0;         // bytes in mdat before the first chunk, which stco skips
};

std::vector<uint8_t> WriteM4a(const Mp4Track& track, const Mp4Options& options = {});
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& data);

} // namespace alactest
