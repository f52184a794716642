// Replacing a small file so that it is never seen half-written.
#include "platform/os/common/helpers.h"
#include "platform/os/files.h"
#include <atomic>
#include <cerrno>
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
        temporary = folder + detail::TemporaryName(name, getpid(), counter++);
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool ProcessRuns(int64_t pid) {
    return pid > 0 && pid <= 0x7FFFFFFF && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// A writer killed between creating its temporary and renaming it leaves the temporary
// behind; once that process is gone, nothing will ever finish or remove it.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (dirent* entry = readdir(listing)) {
        int64_t writer = detail::TemporaryWriter(entry->d_name, name);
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
