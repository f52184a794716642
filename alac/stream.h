// The engine stream fed by an Apple Lossless track: creation and the stream functions.
#pragma once
#include "alac/alac_decoder.h"
#include "alac/binding.h"
#include "alac/mp4_reader.h"
#include <stdint.h>

namespace alac {

// Flags a stream keeps of those its creator passes.
constexpr uint32_t StreamFlagMask = 0x3F24019C;

struct AlacInstance {
    const VexoServices* services;
    VexoStream streamHandle;
    uint32_t streamFlags;
    VexoSource source;
    AlacDecoder decoder;
    SampleTable table;
    uint32_t consumed; // samples already delivered from the decode buffer
    uint32_t decoded;  // samples held in the decode buffer
    uint64_t silence;  // samples of silence owed for a packet that did not decode
    uint64_t damaged;  // packets that did not decode
    uint32_t packetCapacity;
    uint8_t* packetBuffer; // packetCapacity + PacketSpareBytes
    uint8_t* decodeBuffer;
    uint64_t length;
    uint32_t bytesPerSecond;
    uint32_t dataStart;
    uint32_t nextPacket;
};

VexoStream CreateAlacFromSource(const VexoServices* services, VexoSource source, uint32_t flags);

uint32_t AlacDataProc(VexoStream handle, void* buffer, uint32_t length, void* user);
void FreeAlacInstance(void* instance);
uint64_t GetStreamLength(void* instance, uint32_t mode);
void GetStreamInfo(void* instance, VexoChannelInfo* info);
int32_t CanSeekTo(void* instance, uint64_t position, uint32_t mode);
uint64_t SeekTo(void* instance, uint64_t position, uint32_t mode);
int32_t GetStreamAttribute(void* instance, uint32_t attribute, float* value, uint32_t size);

// Frame index to packet: -1 when unreachable; test only: 1 when the packet's bytes are
// available, else 0; otherwise seeks there and answers the frames before the packet.
int64_t LocatePacket(AlacInstance& instance, uint64_t frame, bool testOnly);

} // namespace alac
