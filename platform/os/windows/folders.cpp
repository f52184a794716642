// Special folders, folders and folder listings.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/os/common/helpers.h"
#include "platform/os/folders.h"
#include "platform/os/windows/support.h"

namespace os {
namespace {

// An empty path stays empty, since a lone "/" would name the root of the current drive.
std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path;
}

// The name in UTF-16, each code unit upper-cased on its own (the halves of a surrogate pair
// stay as they are), as the file system orders a folder.
std::u16string OrderKey(const std::string& name) {
    const std::wstring wide = detail::Wide(name);
    std::u16string key;
    key.reserve(wide.size());
    for (const wchar_t unit : wide) {
        // Starts as the unit itself, so surrogate halves and units the mapping fails on go into
        // the key unchanged.
        wchar_t upper = unit;
        if (unit < 0xD800 || unit > 0xDFFF)
            LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &unit, 1, &upper, 1, nullptr,
                          nullptr, 0);
        key += char16_t(upper);
    }
    return key;
}

} // namespace

std::string LocalAppDataFolder() {
    wchar_t* path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path) == S_OK)
        folder = WithSlash(detail::ForwardSlashes(detail::Utf8(path, wcslen(path))));
    // The buffer has to be freed whether or not the call succeeded; a null pointer is accepted.
    CoTaskMemFree(path);
    return folder;
}

std::string ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return "";
        // A truncated path returns the full buffer size, so only a smaller length proves that the
        // path fitted. The buffer doubles from 260 to 520 and on to 33280, where a path that still
        // does not fit gives "".
        if (length < path.size()) {
            path.resize(length);
            return detail::ForwardSlashes(detail::Utf8(path));
        }
        if (path.size() >= 32768) return "";
        path.resize(path.size() * 2);
    }
}

// Searching for "/" alone is enough because ExecutablePath has turned the backslashes round.
// "C:/App/run.exe" gives "C:/App/", and a failed lookup gives "".
std::string ExecutableFolder() {
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool FolderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(detail::Wide(path).c_str());
    // The failure value has all bits set, the directory bit included, so it must be ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes one level only: false when the parent is missing, and also when the folder already exists.
bool CreateFolder(const std::string& path) {
    return CreateDirectoryW(detail::Wide(path).c_str(), nullptr) != 0;
}

// The old contents of entries are dropped even on failure. After an error midway the result is
// false, yet entries holds the names read so far, sorted.
bool ListFolder(const std::string& folder, const std::string& pattern,
                std::vector<FolderEntry>& entries) {
    entries.clear();
    const std::string base = folder.empty() ? "./" : WithSlash(folder);
    WIN32_FIND_DATAW found;
    // Every name, matched here, so that the pattern means the same as on every system.
    HANDLE search = FindFirstFileExW(detail::Wide(base + "*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND && FolderExists(base); // empty
    do {
        const std::string name = detail::Utf8(found.cFileName, wcslen(found.cFileName));
        if (name == "." || name == ".." || !MatchesPattern(name, pattern)) continue;
        // For a link these are the link's own attributes, replaced below by its target's. A link
        // whose target cannot be read is still listed, as a non-folder.
        unsigned long attributes = found.dwFileAttributes;
        bool regular = false;
        // Links count as what they point to.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            !detail::FollowedAttributes(base + name, attributes, regular))
            attributes = 0;
        entries.push_back({name, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may overwrite the error; any code but this one means the
    // listing broke off early.
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    detail::SortAsListed(entries, OrderKey);
    return complete;
}

} // namespace os
