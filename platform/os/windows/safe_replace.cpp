// Replacing a small file so that it is never seen half-written.
#include <windows.h>

#include "platform/os/common/helpers.h"
#include "platform/os/files.h"
#include "platform/os/windows/support.h"
#include <atomic>

namespace os {
namespace {

bool ProcessRuns(int64_t id) {
    if (id <= 0 || id > 0xFFFFFFFF) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(id));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED; // another user's
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// A writer killed between creating its temporary and moving it into place leaves the
// temporary behind; once that process is gone, nothing will ever finish or remove it.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(detail::Wide(folder + "*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string file = detail::Utf8(found.cFileName, wcslen(found.cFileName));
        const int64_t writer = detail::TemporaryWriter(file, name);
        if (writer != 0 && !ProcessRuns(writer)) DeleteFileW(detail::Wide(folder + file).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace

bool ReplaceFileSafely(const std::string& path, const void* data, size_t size) {
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty()) return false;
    RemoveStaleTemporaries(folder, name);
    static std::atomic<uint32_t> counter{0};
    std::string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; attempt++) {
        temporary = folder + detail::TemporaryName(name, int64_t(GetCurrentProcessId()), counter++);
        file = CreateFileW(detail::Wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    bool written =
        WriteAll(reinterpret_cast<FileHandle>(file), data, size) && FlushFileBuffers(file) != 0;
    written = CloseHandle(file) != 0 && written;
    const std::wstring wideTemporary = detail::Wide(temporary), widePath = detail::Wide(path);
    const DWORD oldAttributes = GetFileAttributesW(widePath.c_str());
    // ReplaceFileW keeps the old file's attributes and security; a first write just moves.
    const bool replaced =
        written && (ReplaceFileW(widePath.c_str(), wideTemporary.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) ||
                    (oldAttributes == INVALID_FILE_ATTRIBUTES &&
                     MoveFileExW(wideTemporary.c_str(), widePath.c_str(), MOVEFILE_WRITE_THROUGH)));
    // Not every ReplaceFileW keeps them (Wine's does not): hidden and system stay as they were.
    constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (replaced && oldAttributes != INVALID_FILE_ATTRIBUTES) {
        const DWORD now = GetFileAttributesW(widePath.c_str());
        if (now != INVALID_FILE_ATTRIBUTES && (now & Kept) != (oldAttributes & Kept))
            SetFileAttributesW(widePath.c_str(), (now & ~Kept) | (oldAttributes & Kept));
    }
    if (!replaced) DeleteFileW(wideTemporary.c_str());
    return replaced;
}

} // namespace os
