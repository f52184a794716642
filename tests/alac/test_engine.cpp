/*
 * Keeps a whole playback engine in memory: the functions behind the service table work on the one
 * global Engine, which a test sets up beforehand and inspects afterwards. Opening a file, memory
 * block or user source copies all its bytes into a TestSource, and reads, seeks and position
 * queries then run on that copy. Streams are recorded with their procedures, which ReadStream and
 * ReadAll call to pull decoded data. ResetEngine comes last, since it deletes the sources and
 * leaves earlier pointers to them dangling.
 */
#include "tests/alac/test_engine.h"
#include <algorithm>
#include <stdio.h>
#include <string.h>

namespace alactest {

TestEngine Engine;

namespace {

// The cast checks nothing, so the handle must be a pointer that came from AddSource, as those of
// the open functions do.
TestSource* S(VexoSource s) {
    return static_cast<TestSource*>(s);
}

void SetErrorCode(int32_t code) {
    Engine.errorCode = code;
}

VexoStream CreateDecoderStream(uint32_t freq, uint32_t chans, uint32_t flags, VexoStreamProc proc,
                               void* user, const VexoStreamFunctions* functions) {
    if (Engine.refuseStreams) {
        Engine.errorCode = VEXO_ERROR_MEM;
        return 0;
    }
    Engine.streams.push_back(TestStream{freq, chans, flags, proc, user, functions});
    // The size after the push is the new index plus one: the first stream gets handle 1 and lies
    // at index 0, which leaves 0 free to mean failure.
    return VexoStream(Engine.streams.size());
}

std::string WideToNarrow(const uint16_t* w) {
    std::string s;
    while (*w)
        s.push_back(char(*w++));
    return s;
}

VexoSource OpenSourceFile(int32_t mem, const void* file, uint64_t offset, uint64_t length,
                          uint32_t flags, uint32_t kind) {
    Engine.lastOpenKind = kind;
    ++Engine.opens;
    std::vector<uint8_t> data;
    if (mem) {
        const uint8_t* p = static_cast<const uint8_t*>(file) + offset;
        data.assign(p, p + length);
    } else {
        std::string path = (flags & VEXO_UNICODE) ? WideToNarrow(static_cast<const uint16_t*>(file))
                                                  : std::string(static_cast<const char*>(file));
        FILE* f = fopen(path.c_str(), "rb");
        // The trial open tells a missing file from an empty one, as ReadFile returns no bytes for
        // either.
        if (!f) {
            Engine.errorCode = VEXO_ERROR_FILEOPEN;
            return nullptr;
        }
        fclose(f);
        data = ReadFile(path);
    }
    return AddSource(std::move(data));
}

VexoSource OpenSourceUrl(const char*, uint32_t, uint32_t, VexoDownloadProc, void*, uint32_t kind) {
    Engine.lastOpenKind = kind;
    ++Engine.opens;
    // Every URL fails, though the attempt is still counted; a download is emulated by setting the
    // download fields of a source from AddSource.
    Engine.errorCode = VEXO_ERROR_FILEOPEN;
    return nullptr;
}

// User sources read everything through the procedures at open time.
VexoSource OpenSourceUser(uint32_t, uint32_t, const VexoFileProcs* procs, void* user,
                          uint32_t kind) {
    Engine.lastOpenKind = kind;
    ++Engine.opens;
    std::vector<uint8_t> data(procs->length(user));
    // The read may deliver less than the announced length, so the vector is cut to what arrived.
    if (!data.empty()) data.resize(procs->read(data.data(), uint32_t(data.size()), user));
    return AddSource(std::move(data));
}

void CloseSource(VexoSource s) {
    // Only a mark: the object lives on until ResetEngine, so a test can still look at its fields.
    S(s)->closed = true;
}

void BindSourceToStream(VexoSource s, VexoStream handle) {
    S(s)->bound = true;
    Engine.streams.at(handle - 1).source = S(s);
}

uint32_t SourceFlags(VexoSource s) {
    return (S(s)->download ? VEXO_SOURCE_DOWNLOAD : 0) | S(s)->extraFlags;
}

uint32_t ReadSource(VexoSource s, void* buffer, uint32_t length) {
    TestSource& t = *S(s);
    // A download serves only what has arrived. With 1000 bytes of data, downloaded at 600 and
    // position at 500, a request for 300 returns 100 and sets atEnd.
    uint64_t limit = t.download ? std::min<uint64_t>(t.downloaded, t.data.size()) : t.data.size();
    uint64_t avail = t.position < limit ? limit - t.position : 0;
    uint32_t n = uint32_t(std::min<uint64_t>(avail, length));
    if (n) memcpy(buffer, t.data.data() + t.position, n);
    t.position += n;
    t.bytesRead += n;
    // A read that ends exactly on the last byte leaves atEnd unset; the next one, returning 0,
    // sets it.
    if (n < length) t.atEnd = true;
    return n;
}

int32_t SeekSource(VexoSource s, uint64_t position) {
    TestSource& t = *S(s);
    // A position equal to the size is accepted. A refused seek leaves both position and atEnd as
    // they were.
    if (!t.seekable || position > t.data.size()) return 0;
    if (t.download && position > t.downloaded) return 0;
    t.position = position;
    t.atEnd = false;
    return 1;
}

uint64_t SourcePosition(VexoSource s, uint32_t mode) {
    TestSource& t = *S(s);
    switch (mode) {
    case VEXO_FILEPOS_CURRENT:
        return t.position;
    case VEXO_FILEPOS_DOWNLOAD:
        return t.download ? t.downloaded : ~uint64_t(0);
    case VEXO_FILEPOS_END:
        return t.lengthUnknown ? 0 : t.data.size();
    case VEXO_FILEPOS_CONNECTED:
        return t.downloading ? 1 : 0;
    default:
        return ~uint64_t(0);
    }
}

int32_t SourceAtEnd(VexoSource s) {
    return S(s)->atEnd ? 1 : 0;
}

void SetSourceDataRate(VexoSource s, uint32_t rate, uint32_t start) {
    S(s)->dataRate = rate;
    S(s)->dataRateStart = start;
}

VexoServices MakeServices() {
    // Value-initialised, so an entry not assigned below is null.
    VexoServices v{};
    v.SetErrorCode = SetErrorCode;
    v.CreateDecoderStream = CreateDecoderStream;
    v.OpenSourceFile = OpenSourceFile;
    v.OpenSourceUrl = OpenSourceUrl;
    v.OpenSourceUser = OpenSourceUser;
    v.CloseSource = CloseSource;
    v.BindSourceToStream = BindSourceToStream;
    v.SourceFlags = SourceFlags;
    v.ReadSource = ReadSource;
    v.SeekSource = SeekSource;
    v.SourcePosition = SourcePosition;
    v.SourceAtEnd = SourceAtEnd;
    v.SetSourceDataRate = SetSourceDataRate;
    return v;
}

} // namespace

const VexoServices Services = MakeServices();

TestSource* AddSource(std::vector<uint8_t> data) {
    TestSource* s = new TestSource;
    s->data = std::move(data);
    // Starts out fully downloaded; this only limits reads and seeks once download is set.
    s->downloaded = s->data.size();
    Engine.sources.push_back(s);
    return s;
}

TestStream& StreamOf(VexoStream handle) {
    return Engine.streams.at(handle - 1);
}

void FreeStream(VexoStream handle) {
    TestStream& s = StreamOf(handle);
    // Makes a second free harmless: the plug-in's free procedure runs once per stream.
    if (s.freed) return;
    s.freed = true;
    s.functions->free(s.user);
    if (s.source) s.source->closed = true;
}

uint32_t ReadStream(VexoStream handle, void* buffer, uint32_t length) {
    TestStream& s = StreamOf(handle);
    return s.proc(handle, buffer, length, s.user);
}

std::vector<uint8_t> ReadAll(VexoStream handle, uint32_t request) {
    std::vector<uint8_t> all, chunk(request);
    for (int guard = 0; guard < 100000000; ++guard) {
        uint32_t r = ReadStream(handle, chunk.data(), request);
        // The result carries the byte count and the end bit together, so the last call may still
        // bring data, which is appended before the bit is tested.
        uint32_t n = r & ~VEXO_STREAMPROC_END;
        all.insert(all.end(), chunk.begin(), chunk.begin() + n);
        if (r & VEXO_STREAMPROC_END) break;
        // Without this, a stream that stalls without the end bit would keep the loop going until
        // the guard runs out.
        if (n == 0) break;
    }
    return all;
}

void ResetEngine() {
    // Streams go before sources, because their free procedures may still use a source that the
    // next loop deletes.
    for (size_t i = 0; i < Engine.streams.size(); ++i)
        if (!Engine.streams[i].freed) FreeStream(VexoStream(i + 1));
    for (TestSource* s : Engine.sources)
        delete s;
    Engine = TestEngine{};
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

} // namespace alactest
