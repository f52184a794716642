// Sources: the bytes a stream decodes, from a file window, a memory block, user file
// procedures or a URL that arrives over time. Positions count from the start of the window
// (or of the download). One source is used by one thread at a time; a download's arrival
// thread only appends under the download's own lock.
#pragma once

#include "outside/vexo/exports.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vexo {

struct Download;

enum class SourceKind { File, Memory, User, Url };

struct Source {
    SourceKind kind = SourceKind::File;
    uint32_t flags = 0;    // SourceFlags: VEXO_SOURCE_DOWNLOAD, VEXO_SOURCE_RESTRATE
    uint64_t position = 0; // next byte to read
    uint64_t size = 0;     // bytes of the window (downloads: see Download)
    bool atEnd = false;    // a read has met the end
    // File: a window [base, base + size) of the open file, read through a small cache.
    int fd = -1;
    uint64_t base = 0;
    std::vector<uint8_t> cache;
    uint64_t cacheStart = 0;
    uint64_t cacheLength = 0;
    // Memory block (not owned).
    const uint8_t* memory = nullptr;
    // User file procedures.
    VexoFileProcs procs{};
    void* user = nullptr;
    // URL.
    std::unique_ptr<Download> download;
    uint32_t dataRate = 0;
    uint32_t dataStart = 0;

    Source();
    ~Source();
};

// Each sets the error code on failure and returns null.
Source* OpenFileSource(int32_t mem, const void* file, uint64_t offset, uint64_t length,
                       uint32_t flags);
Source* OpenUserSource(uint32_t system, uint32_t flags, const VexoFileProcs* procs, void* user);
Source* OpenUrlSource(const char* url, uint32_t offset, uint32_t flags, VexoDownloadProc proc,
                      void* user);
void CloseSource(Source* source);

uint32_t ReadSource(Source* source, void* buffer, uint32_t length);
bool SeekSource(Source* source, uint64_t position);
uint64_t SourcePosition(Source* source, uint32_t mode);
uint64_t SourceLength(Source* source); // whole length; downloads block until it is known
bool DownloadInProgress(Source* source);

// Download internals (download.cpp).
std::unique_ptr<Download> StartDownload(const char* url, uint32_t offset, VexoDownloadProc proc,
                                        void* user, int32_t* error);
void StopDownload(Download* download);
uint32_t ReadDownload(Download* download, uint64_t position, void* buffer, uint32_t length,
                      bool* atEnd);
uint64_t DownloadedBytes(Download* download);
bool DownloadRunning(Download* download);
uint64_t DownloadTotal(Download* download, bool wait); // all ones while unknown and !wait

} // namespace vexo
