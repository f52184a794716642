// Files: size, creation as a new inode, reading and writing.
#include "platform/os/files.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

int Descriptor(FileHandle file) {
    return int(file);
}

} // namespace

int64_t FileSize(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return FileMissing;
    if (S_ISDIR(status.st_mode)) return FileIsFolder;
    return int64_t(status.st_size);
}

FileHandle CreateNewFile(const std::string& path) {
    // Unlinking first gives a new inode: a process that maps the old file keeps its pages.
    for (int attempt = 0; attempt < 8; attempt++) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return InvalidFile;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return InvalidFile; // else another process made it meanwhile
    }
    return InvalidFile;
}

FileHandle OpenFileForWriting(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd >= 0 ? fd : InvalidFile;
}

FileHandle OpenFileForReading(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return InvalidFile;
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return InvalidFile;
    }
    return fd;
}

FileHandle OpenRegularFileForReading(const std::string& path) {
    // Non-blocking, so that opening a FIFO does not wait for a writer before it is refused.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return InvalidFile;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return InvalidFile;
    }
    return fd;
}

bool IsRegularFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

int64_t ReadFile(FileHandle file, void* buffer, size_t size) {
    // Fills the buffer unless the end comes first, as callers of a file read expect.
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(Descriptor(file), static_cast<char*>(buffer) + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    return int64_t(done);
}

bool WriteAll(FileHandle file, const void* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t put = write(Descriptor(file), static_cast<const char*>(data) + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

bool SeekFile(FileHandle file, int64_t position) {
    return position >= 0 && lseek(Descriptor(file), off_t(position), SEEK_SET) == position;
}

int64_t TellFile(FileHandle file) {
    return int64_t(lseek(Descriptor(file), 0, SEEK_CUR));
}

bool AtEndOfFile(FileHandle file) {
    struct stat status;
    off_t position = lseek(Descriptor(file), 0, SEEK_CUR);
    if (position < 0 || fstat(Descriptor(file), &status) != 0) return true;
    return position >= status.st_size;
}

void CloseFile(FileHandle file) {
    if (file != InvalidFile) close(Descriptor(file));
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

} // namespace os
