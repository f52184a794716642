// Reader of the MP4 atoms that lead to the first Apple Lossless track.
#pragma once
#include "alac/binding.h"
#include <stdint.h>

namespace alac {

struct TimeToSampleEntry {
    uint32_t packetCount;
    uint32_t duration;
};

struct SampleToChunkEntry {
    uint32_t firstChunk;
    uint32_t packetsPerChunk;
};

struct SampleTable {
    TimeToSampleEntry* timeToSample;
    uint32_t timeToSampleCount;
    uint32_t* packetSizes;
    uint32_t packetCount;
    uint32_t* chunkOffsets;
    uint32_t chunkCount;
    SampleToChunkEntry* sampleToChunk;
    uint32_t sampleToChunkCount;
    uint8_t* magicCookie;
    uint32_t magicCookieLength;

    // Cumulative tables built once by BuildPacketIndex, so lookups never walk the tables.
    uint64_t* packetsBeforeEntry; // timeToSampleCount + 1 running packet totals
    uint64_t* runBeforeEntry;     // sampleToChunkCount running totals of the chunk runs
    uint64_t* bytesBefore;        // packetCount + 1 running byte totals
    uint64_t* framesBefore;       // coveredPackets + 1 running frame totals, bounded durations
    uint32_t coveredPackets;      // packets before the first one time-to-sample misses

    // Steps taken over the tables by building and lookups, so tests can bound the work.
    mutable uint64_t tableSteps;
};

// 1: the source stands at the first packet; 0: no usable track; -1: download with media
// data before the movie atom.
int ReadMp4Structure(const Source& source, SampleTable& table, bool download);
// Builds the cumulative tables, each packet lasting at most frameLength frames; false when
// memory is short.
bool BuildPacketIndex(SampleTable& table, uint32_t frameLength);
void FreeSampleTable(SampleTable& table);

bool LookupPacket(const SampleTable& table, uint32_t index, uint32_t& duration, uint32_t& size);
// All ones when the packet cannot be placed.
uint64_t PacketFileOffset(const SampleTable& table, uint32_t index);

} // namespace alac
