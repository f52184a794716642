// Files: size, creation as a new file, reading and writing, and the file system's own
// hidden and system attributes.
#include <windows.h>

#include "platform/os/common/helpers.h"
#include "platform/os/files.h"
#include "platform/os/windows/support.h"
#include <algorithm>
#include <atomic>

namespace os {
namespace {

// Other processes may read, write, rename and delete what we hold open, as on Linux.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The most one call reads or writes.
constexpr size_t CallBytes = 1u << 30;

HANDLE Handle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

FileHandle Opened(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? InvalidFile : reinterpret_cast<FileHandle>(handle);
}

HANDLE Open(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileW(detail::Wide(path).c_str(), access, ShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A file Windows will not delete because it is mapped (a loaded library) may still be
// renamed: it goes aside under a temporary's name and is deleted as soon as nothing maps it.
bool RemoveOld(const std::string& path) {
    const std::wstring wide = detail::Wide(path);
    if (DeleteFileW(wide.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    static std::atomic<uint32_t> counter{0};
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string aside =
        folder + detail::TemporaryName(path.substr(folder.size()) + ".old",
                                       int64_t(GetCurrentProcessId()), counter++);
    const std::wstring wideAside = detail::Wide(aside);
    if (!MoveFileExW(wide.c_str(), wideAside.c_str(), 0)) return false;
    DeleteFileW(wideAside.c_str());
    return true;
}

} // namespace

int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(detail::Wide(path).c_str(), GetFileExInfoStandard, &data))
        return FileMissing;
    unsigned long attributes = data.dwFileAttributes;
    bool regular = false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !detail::FollowedAttributes(path, attributes, regular))
        return FileMissing; // a link to nothing
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileIsFolder;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        HANDLE file = Open(path, 0, OPEN_EXISTING);
        LARGE_INTEGER size{};
        const bool known = file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return known ? int64_t(size.QuadPart) : FileMissing;
    }
    return int64_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

FileHandle CreateNewFile(const std::string& path) {
    for (int attempt = 0; attempt < 8; attempt++) {
        HANDLE file = Open(path, GENERIC_WRITE, CREATE_NEW);
        if (file != INVALID_HANDLE_VALUE) return Opened(file);
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
            error != ERROR_ACCESS_DENIED)
            return InvalidFile;
        if (!RemoveOld(path)) return InvalidFile; // else another process made it meanwhile
    }
    return InvalidFile;
}

FileHandle OpenFileForWriting(const std::string& path) {
    return Opened(Open(path, GENERIC_WRITE, TRUNCATE_EXISTING));
}

FileHandle OpenFileForReading(const std::string& path) {
    // A folder does not open without the backup flag.
    return Opened(Open(path, GENERIC_READ, OPEN_EXISTING));
}

FileHandle OpenRegularFileForReading(const std::string& path) {
    HANDLE file = Open(path, GENERIC_READ, OPEN_EXISTING);
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file); // a pipe or a device
        return InvalidFile;
    }
    return Opened(file);
}

bool IsRegularFile(const std::string& path) {
    unsigned long attributes = 0;
    bool regular = false;
    return detail::FollowedAttributes(path, attributes, regular) && regular;
}

int64_t ReadFile(FileHandle file, void* buffer, size_t size) {
    // Fills the buffer unless the end comes first, as callers of a file read expect.
    size_t done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!::ReadFile(Handle(file), static_cast<char*>(buffer) + done,
                        DWORD(std::min(size - done, CallBytes)), &got, nullptr)) {
            if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) break;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return int64_t(done);
}

bool WriteAll(FileHandle file, const void* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        DWORD put = 0;
        if (!WriteFile(Handle(file), static_cast<const char*>(data) + done,
                       DWORD(std::min(size - done, CallBytes)), &put, nullptr) ||
            put == 0)
            return false;
        done += put;
    }
    return true;
}

bool SeekFile(FileHandle file, int64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = position;
    return position >= 0 && SetFilePointerEx(Handle(file), to, nullptr, FILE_BEGIN);
}

int64_t TellFile(FileHandle file) {
    LARGE_INTEGER zero{}, at{};
    if (!SetFilePointerEx(Handle(file), zero, &at, FILE_CURRENT)) return -1;
    return int64_t(at.QuadPart);
}

bool AtEndOfFile(FileHandle file) {
    LARGE_INTEGER size{};
    const int64_t position = TellFile(file);
    if (position < 0 || !GetFileSizeEx(Handle(file), &size)) return true;
    return position >= size.QuadPart;
}

void CloseFile(FileHandle file) {
    if (file != InvalidFile) CloseHandle(Handle(file));
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(detail::Wide(path).c_str()) != 0;
}

bool ReadAttributes(const std::string& path, uint32_t& attributes) {
    attributes = 0;
    const DWORD all = GetFileAttributesW(detail::Wide(path).c_str());
    if (all == INVALID_FILE_ATTRIBUTES) return false;
    attributes = all & (AttributeHidden | AttributeSystem);
    return true;
}

bool WriteAttributes(const std::string& path, uint32_t attributes) {
    const std::wstring wide = detail::Wide(path);
    const DWORD all = GetFileAttributesW(wide.c_str());
    if (all == INVALID_FILE_ATTRIBUTES) return false;
    // The file's other attributes that can be set stay as they are.
    constexpr DWORD Kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD set = (all & Kept) | (attributes & (AttributeHidden | AttributeSystem));
    return SetFileAttributesW(wide.c_str(), set != 0 ? set : FILE_ATTRIBUTE_NORMAL) != 0;
}

} // namespace os
