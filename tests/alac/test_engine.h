// A stand-in for the engine's service table: memory and file sources, download emulation
// with a settable downloaded size, and recording of the streams the plug-in creates.
#pragma once
#include "outside/include/vexo.h"
#include <stdint.h>
#include <string>
#include <vector>

namespace alactest {

struct TestSource {
    std::vector<uint8_t> data;
    uint64_t position = 0;
    bool atEnd = false;
    bool download = false;      // SourceFlags bit 0
    uint64_t downloaded = 0;    // end of the data downloaded so far
    bool downloading = false;   // SourcePosition mode 4
    bool seekable = true;       // SeekSource succeeds
    uint32_t extraFlags = 0;    // further SourceFlags bits
    bool lengthUnknown = false; // SourcePosition mode 2 answers 0, as a user source may
    bool closed = false;
    bool bound = false;
    uint64_t bytesRead = 0;
    uint32_t dataRate = 0, dataRateStart = 0; // SetSourceDataRate
};

struct TestStream {
    uint32_t freq, chans, flags;
    VexoStreamProc proc;
    void* user;
    const VexoStreamFunctions* functions;
    TestSource* source = nullptr;
    bool freed = false;
};

struct TestEngine {
    int32_t errorCode = 0;
    bool refuseStreams = false; // CreateDecoderStream fails with error 1
    std::vector<TestSource*> sources;
    std::vector<TestStream> streams;
    uint32_t lastOpenKind = 99;
    uint32_t opens = 0;
};

extern TestEngine Engine;
extern const VexoServices Services;

// Frees every stream still alive (as the engine would) and every source.
void ResetEngine();
TestSource* AddSource(std::vector<uint8_t> data);
TestStream& StreamOf(VexoStream handle);
void FreeStream(VexoStream handle);
// One call of the stream procedure.
uint32_t ReadStream(VexoStream handle, void* buffer, uint32_t length);
// Reads to the end in requests of `request` bytes; the end bit ends the loop.
std::vector<uint8_t> ReadAll(VexoStream handle, uint32_t request);

std::vector<uint8_t> ReadFile(const std::string& path);

} // namespace alactest
