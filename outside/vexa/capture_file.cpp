/*
 * Keeps one open descriptor, replaces it on a new Open, and pushes each buffer out whole before
 * Write returns true.
 */
#include "outside/vexa/capture_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vexa {

bool CaptureFile::Open(const std::string& path, bool append) {
    Close();
    const int mode = append ? O_APPEND : O_TRUNC;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0644);
    if (fd < 0) return false;
    handle_ = fd;
    return true;
}

bool CaptureFile::Write(const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = write(static_cast<int>(handle_), data, bytes);
        // An interrupted call is simply repeated; a short write moves data on by n and the loop
        // sends the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

void CaptureFile::Close() {
    if (handle_ != kClosed) close(static_cast<int>(handle_));
    handle_ = kClosed;
}

} // namespace vexa
