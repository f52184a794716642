/*
 * Presents bytes from four origins, a file window, a memory block, user callbacks and a download,
 * as one sequential stream with a cursor. An opening function checks its arguments and builds a
 * Source; reading, seeking and position queries then branch on its kind. ReadSource moves the
 * shared position by what it delivered and SeekSource sets it, while file reads pass through a
 * cache that stays valid across seeks. Closing a source deletes it, and the destructor releases
 * whatever that kind holds.
 */
#include "outside/vexo/source.h"

#include "outside/vexo/download.h"

#include "outside/vexo/errors.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vexo {

namespace {

// Also the threshold in ReadFileWindow: a remainder of this size or more goes straight into the
// caller's buffer, a smaller one refills the cache.
constexpr uint64_t CacheSize = 64 * 1024;

#ifdef _WIN32
// Windows opens UTF-16 paths as they are and other paths in the ANSI code page, as its own
// calls do.
int OpenReadOnly(const void* file, uint32_t flags) {
    int mode = _O_RDONLY | _O_BINARY | _O_NOINHERIT;
    if (flags & VEXO_UNICODE) return _wopen(static_cast<const wchar_t*>(file), mode);
    return _open(static_cast<const char*>(file), mode);
}

// Directories, pipes and devices are refused, because a window needs a size that is known at
// opening.
bool IsRegularFile(int fd, uint64_t* size) {
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return false;
    *size = uint64_t(st.st_size);
    return true;
}

// pread: a read at an offset that leaves no shared file position to race on.
int64_t ReadAt(int fd, uint8_t* out, uint64_t length, uint64_t at) {
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // The 64-bit offset travels as two halves: 0x100000010 gives OffsetHigh 1 and Offset 0x10.
    OVERLAPPED where{};
    where.Offset = DWORD(at);
    where.OffsetHigh = DWORD(at >> 32);
    DWORD got = 0;
    // The cap keeps the count within a DWORD. A longer request comes back short, and the loop in
    // ReadFileWindow asks for the rest.
    DWORD want = DWORD(std::min<uint64_t>(length, 1u << 30));
    // With an explicit offset, reading at the end of the file is reported as a failure; it becomes
    // 0 here to match pread.
    if (!ReadFile(file, out, want, &got, &where))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

void CloseFile(int fd) {
    _close(fd);
}
#else
// Engine paths arrive as UTF-16 when the caller sets VEXO_UNICODE; Linux opens UTF-8.
std::string Utf16ToUtf8(const uint16_t* text) {
    std::string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t c = text[i];
        // Looking one unit ahead stays inside the string: text[i] is not zero, so the next unit is
        // at worst the terminator, which fails the range test.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives 0x1F600. The low
            // half is then stepped over.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate names no file on this system
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For 0x20AC the three bytes are E2 82 AC: the top 4 bits, then two groups of 6.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int OpenReadOnly(const void* file, uint32_t flags) {
    std::string path = (flags & VEXO_UNICODE) ? Utf16ToUtf8(static_cast<const uint16_t*>(file))
                                              : std::string(static_cast<const char*>(file));
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool IsRegularFile(int fd, uint64_t* size) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = uint64_t(st.st_size);
    return true;
}

int64_t ReadAt(int fd, uint8_t* out, uint64_t length, uint64_t at) {
    return pread(fd, out, length, off_t(at));
}

void CloseFile(int fd) {
    close(fd);
}
#endif

// Requires position + length to lie within the window, which ReadSource ensures by clamping.
// Leaves position alone, and returns less than length only when ReadAt gives 0 or fails.
uint32_t ReadFileWindow(Source* s, uint8_t* out, uint32_t length) {
    uint64_t done = 0;
    while (done < length) {
        uint64_t at = s->position + done;
        // Offsets here, cacheStart included, count from the window's start; base is added only for
        // ReadAt. An unfilled cache has length 0 and so never matches.
        if (at >= s->cacheStart && at < s->cacheStart + s->cacheLength) {
            uint64_t n = std::min<uint64_t>(length - done, s->cacheStart + s->cacheLength - at);
            std::memcpy(out + done, s->cache.data() + (at - s->cacheStart), n);
            done += n;
            continue;
        }
        // With 10000 bytes cached, a request for 100000 copies those first, then reads the other
        // 90000 directly. A request for 100 on a cold cache fills up to 65536 and copies 100 on
        // the next pass.
        uint64_t want = length - done;
        if (want >= CacheSize) {
            // Large reads bypass the cache.
            int64_t r = ReadAt(s->fd, out + done, want, s->base + at);
            if (r <= 0) break;
            done += uint64_t(r);
            continue;
        }
        if (s->cache.empty()) s->cache.resize(CacheSize);
        // Clipped so that the cache never holds bytes past the window; at is below size here, so
        // the subtraction cannot wrap.
        uint64_t fill = std::min<uint64_t>(CacheSize, s->size - at);
        int64_t r = ReadAt(s->fd, s->cache.data(), fill, s->base + at);
        if (r <= 0) break;
        // Recorded from the actual result, since a read may be short; the next pass copies from
        // this range.
        s->cacheStart = at;
        s->cacheLength = uint64_t(r);
    }
    return uint32_t(done);
}

} // namespace

// Defined here rather than in the header, where Download is incomplete and unique_ptr could not
// destroy it.
Source::Source() = default;

Source::~Source() {
    // Must come before the members are destroyed, which frees the Download.
    if (download) StopDownload(download.get());
    if (kind == SourceKind::User && procs.close) procs.close(user);
    if (fd >= 0) CloseFile(fd);
}

Source* OpenFileSource(int32_t mem, const void* file, uint64_t offset, uint64_t length,
                       uint32_t flags) {
    if (file == nullptr) {
        SetError(VEXO_ERROR_ILLPARAM);
        return nullptr;
    }
    auto source = std::make_unique<Source>();
    source->flags = flags & VEXO_SOURCE_RESTRATE;
    if (mem) {
        // A memory block: [file + offset, file + offset + length); its length must be given.
        if (length == 0) {
            SetError(VEXO_ERROR_ILLPARAM);
            return nullptr;
        }
        source->kind = SourceKind::Memory;
        source->memory = static_cast<const uint8_t*>(file) + offset;
        source->size = length;
        return source.release();
    }
    int fd = OpenReadOnly(file, flags);
    uint64_t fileSize = 0;
    if (fd < 0 || !IsRegularFile(fd, &fileSize)) {
        // The descriptor does not belong to the Source yet, so it is closed by hand; later
        // failures leave that to the destructor.
        if (fd >= 0) CloseFile(fd);
        SetError(VEXO_ERROR_FILEOPEN);
        return nullptr;
    }
    source->fd = fd;
    if (offset > fileSize) {
        SetError(VEXO_ERROR_ILLPARAM);
        return nullptr;
    }
    source->kind = SourceKind::File;
    source->base = offset;
    // For a 1000-byte file and offset 200, length 0 gives 800 bytes, 300 gives 300 and 5000 gives
    // 800. An offset equal to the file size gives an empty window.
    source->size = fileSize - offset;
    if (length != 0 && length < source->size) source->size = length;
    return source.release();
}

// Seek and close are optional. The procedure table is copied, but user must stay valid until the
// source is closed, and the length is asked only once.
Source* OpenUserSource(uint32_t system, uint32_t flags, const VexoFileProcs* procs, void* user) {
    if (procs == nullptr || procs->read == nullptr || procs->length == nullptr) {
        SetError(VEXO_ERROR_ILLPARAM);
        return nullptr;
    }
    if (system != 0) {
        // Only unbuffered user files: the engine reads them on demand.
        SetError(VEXO_ERROR_NOTAVAIL);
        return nullptr;
    }
    auto source = new Source();
    source->kind = SourceKind::User;
    source->flags = flags & VEXO_SOURCE_RESTRATE;
    source->procs = *procs;
    source->user = user;
    source->size = procs->length(user);
    return source;
}

Source* OpenUrlSource(const char* url, uint32_t offset, uint32_t flags, VexoDownloadProc proc,
                      void* user) {
    if (url == nullptr) {
        SetError(VEXO_ERROR_ILLPARAM);
        return nullptr;
    }
    int32_t error = 0;
    std::unique_ptr<Download> download = StartDownload(url, offset, proc, user, &error);
    if (!download) {
        SetError(error);
        return nullptr;
    }
    auto source = new Source();
    source->kind = SourceKind::Url;
    source->flags = (flags & VEXO_SOURCE_RESTRATE) | VEXO_SOURCE_DOWNLOAD;
    source->download = std::move(download);
    return source;
}

void CloseSource(Source* source) {
    delete source;
}

uint32_t ReadSource(Source* s, void* buffer, uint32_t length) {
    if (length == 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    switch (s->kind) {
    case SourceKind::File:
    case SourceKind::Memory: {
        // A position at or past the end leaves 0 instead of wrapping round.
        uint64_t left = s->position < s->size ? s->size - s->position : 0;
        uint32_t n = uint32_t(std::min<uint64_t>(length, left));
        if (s->kind == SourceKind::Memory) {
            if (n > 0) std::memcpy(out, s->memory + s->position, n);
            got = n;
        } else {
            got = ReadFileWindow(s, out, n);
        }
        break;
    }
    case SourceKind::User:
        // The callback reads from its own cursor; position only keeps the tally.
        got = s->procs.read(out, length, s->user);
        if (got > length) got = length;
        break;
    case SourceKind::Url: {
        bool end = false;
        got = ReadDownload(s->download.get(), s->position, out, length, &end);
        break;
    }
    }
    s->position += got;
    // Only a short read marks the end: taking exactly the last 100 bytes leaves atEnd false, and
    // the next read, which gets 0, sets it.
    if (got < length) s->atEnd = true;
    return got;
}

bool SeekSource(Source* s, uint64_t position) {
    bool ok = false;
    switch (s->kind) {
    case SourceKind::File:
    case SourceKind::Memory:
        ok = position <= s->size;
        break;
    case SourceKind::User:
        ok = s->procs.seek != nullptr && s->procs.seek(position, s->user) != 0;
        break;
    case SourceKind::Url:
        // The whole download is kept: any position within what has arrived can be reached.
        ok = position <= DownloadedBytes(s->download.get());
        break;
    }
    // A refused seek changes neither position nor atEnd.
    if (ok) {
        s->position = position;
        s->atEnd = false;
    }
    return ok;
}

uint64_t SourcePosition(Source* s, uint32_t mode) {
    switch (mode) {
    case VEXO_FILEPOS_CURRENT:
        return s->position;
    case VEXO_FILEPOS_DOWNLOAD:
        return s->kind == SourceKind::Url ? DownloadedBytes(s->download.get()) : ~uint64_t(0);
    case VEXO_FILEPOS_END:
        return s->kind == SourceKind::Url ? DownloadTotal(s->download.get(), false) : s->size;
    case VEXO_FILEPOS_CONNECTED:
        return DownloadInProgress(s) ? 1 : 0;
    default:
        SetError(VEXO_ERROR_NOTAVAIL);
        return ~uint64_t(0);
    }
}

uint64_t SourceLength(Source* s) {
    return s->kind == SourceKind::Url ? DownloadTotal(s->download.get(), true) : s->size;
}

bool DownloadInProgress(Source* s) {
    // The kind is tested first because other sources have a null download.
    return s->kind == SourceKind::Url && DownloadRunning(s->download.get());
}

} // namespace vexo
