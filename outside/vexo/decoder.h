// What a stream decodes from: WAV/AIFF through libsndfile, or a plug-in's procedure.
// A decoder delivers stereo float frames; the stream around it keeps the position and the
// length, which ends where the decoder's data ends.
#pragma once

#include "outside/vexo/exports.h"

#include <cstdint>

namespace vexo {

constexpr uint64_t UnknownLength = ~uint64_t(0);
constexpr uint64_t SeekFailed = ~uint64_t(0);

struct Decoder {
    virtual ~Decoder() = default;
    // Frames the file promises, or UnknownLength. Asked once, at the stream's first use.
    virtual uint64_t Length() = 0;
    // Up to `frames` stereo float frames into out; 0 once the data has ended.
    virtual uint64_t Read(float* out, uint64_t frames) = 0;
    // Makes the next Read start at `frame` or earlier; returns where it starts, or SeekFailed.
    virtual uint64_t Seek(uint64_t frame) = 0;
    // Format code and source bit depth of the info record.
    virtual void Info(VexoChannelInfo* info) = 0;
    // Attributes other than the rate; false when not available (error code set).
    virtual bool Attribute(uint32_t attrib, float* value) = 0;
};

} // namespace vexo
