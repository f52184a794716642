// Streams and the handle table. The table is guarded by one mutex; each stream by its own,
// so a stream is used by one thread at a time while others use theirs.
#pragma once

#include "outside/vexo/decoder.h"
#include "outside/vexo/source.h"

#include <memory>
#include <mutex>
#include <vector>

namespace vexo {

struct Stream {
    std::recursive_mutex lock; // held for the whole of every call on the stream
    VexoStream handle = 0;
    uint32_t freq = 0;
    uint32_t chans = 0; // channels of the decoded file; the output is always stereo
    uint32_t flags = 0;
    std::unique_ptr<Decoder> decoder;
    Source* source = nullptr; // bound source, closed after the decoder is released
    bool opened = false;      // length asked of the decoder
    // Frames in all: the decoder's promise (UnknownLength if it has none) until its data ends,
    // then what was delivered.
    uint64_t length = 0;
    uint64_t position = 0;  // frame of the next read
    bool dataEnded = false; // the decoder has no more data: length is final
    std::vector<float> scratch;

    ~Stream();
};

using StreamRef = std::shared_ptr<Stream>;

// Registers a stream and gives it its handle (0 when the table is full).
VexoStream AddStream(StreamRef stream);
// Looks a handle up; null with error 5 when it names no stream.
StreamRef FindStream(VexoStream handle);
bool RemoveStream(VexoStream handle);
void RemoveAllStreams();

// Stream operations; the caller holds stream->lock. Each sets the error code.
void OpenStream(Stream* s);
int32_t ReadStream(Stream* s, void* buffer, uint32_t length);
bool SetStreamPosition(Stream* s, uint64_t frame);

// Whether Vexo_Init has been called (and Vexo_Free not since): streams for playing need it.
bool EngineInitialised();

} // namespace vexo
