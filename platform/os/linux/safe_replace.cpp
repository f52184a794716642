// Replacing a small file so that it is never seen half-written.
#include "platform/os/files.h"
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// A new temporary file beside the target, made with the umask applied as for any new file.
int CreateTemporary(const std::string& folder, const std::string& name, std::string& temporary) {
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[40];
        snprintf(suffix, sizeof suffix, ".%d.%u.tmp", int(getpid()), unsigned(counter++));
        temporary = folder + "." + name + suffix;
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool ProcessRuns(long pid) {
    return pid > 0 && pid <= 0x7FFFFFFF && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// The process that wrote a temporary of ours for name (".<name>.<pid>.<n>.tmp"), or 0 when
// the file is not one.
long WriterOf(const std::string& file, const std::string& name) {
    const std::string head = "." + name + ".", tail = ".tmp";
    if (file.size() <= head.size() + tail.size() || file.compare(0, head.size(), head) != 0 ||
        file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    const std::string middle = file.substr(head.size(), file.size() - head.size() - tail.size());
    size_t dot = middle.find('.');
    if (dot == 0 || dot == std::string::npos || dot + 1 == middle.size()) return 0;
    if (middle.find_first_not_of("0123456789.") != std::string::npos ||
        middle.find('.', dot + 1) != std::string::npos)
        return 0;
    return strtol(middle.substr(0, dot).c_str(), nullptr, 10);
}

// A writer killed between creating its temporary and renaming it leaves the temporary
// behind; once that process is gone, nothing will ever finish or remove it.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (dirent* entry = readdir(listing)) {
        long writer = WriterOf(entry->d_name, name);
        if (writer != 0 && !ProcessRuns(writer)) unlink((folder + entry->d_name).c_str());
    }
    closedir(listing);
}

// The replacement keeps the permissions of the file it replaces.
bool KeepMode(int fd, const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return true;
    return fchmod(fd, status.st_mode & 07777) == 0;
}

} // namespace

bool ReplaceFileSafely(const std::string& path, const void* data, size_t size) {
    std::string folder = FolderOf(path);
    std::string name = path.substr(folder.size());
    if (name.empty()) return false;
    RemoveStaleTemporaries(folder, name);
    std::string temporary;
    int fd = CreateTemporary(folder, name, temporary);
    if (fd < 0) return false;
    bool written = WriteAll(fd, data, size) && KeepMode(fd, path) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself lasts only once the folder is on disk too.
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

} // namespace os
