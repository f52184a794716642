// Special folders, folders and folder listings.
#include "platform/os/folders.h"
#include "platform/os/common/helpers.h"
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// Creates every missing folder of path, as the desktop does for its data folder.
bool CreateFolders(const std::string& path, mode_t mode) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    return FolderExists(path);
}

// The C library's UTF-8 locale, for decoding names and upper-casing any character; null
// where the system lacks it.
locale_t Utf8Locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}

// What Windows file systems order a folder by: the name in UTF-16, each code
// unit upper-cased on its own (the halves of a surrogate pair stay as they are). A byte that
// is not part of a UTF-8 sequence counts as U+FFFD.
std::u16string OrderKey(const std::string& name) {
    std::u16string key;
    const locale_t utf8 = Utf8Locale();
    if (utf8 == locale_t(0)) {
        for (const char c : name)
            key += char16_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<unsigned char>(c));
        return key;
    }
    const locale_t previous = uselocale(utf8);
    std::mbstate_t state{};
    for (size_t i = 0; i < name.size();) {
        wchar_t c = 0;
        const size_t used = std::mbrtowc(&c, name.data() + i, name.size() - i, &state);
        if (used == 0 || used > name.size() - i) { // invalid, cut short, or a NUL
            key += u'\uFFFD';
            state = std::mbstate_t{};
            ++i;
            continue;
        }
        i += used;
        const auto unit = static_cast<uint32_t>(c);
        if (unit >= 0x10000) {
            key += char16_t(0xD800 + ((unit - 0x10000) >> 10));
            key += char16_t(0xDC00 + ((unit - 0x10000) & 0x3FF));
        } else {
            const auto upper = static_cast<uint32_t>(towupper_l(wint_t(unit), utf8));
            key += char16_t(upper < 0x10000 ? upper : unit);
        }
    }
    uselocale(previous);
    return key;
}

} // namespace

std::string LocalAppDataFolder() {
    std::string folder;
    const char* data = getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') { // relative values are to be ignored
        folder = WithSlash(data);
    } else {
        const char* home = getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            passwd* user = getpwuid(getuid());
            home = user != nullptr ? user->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] != '/') return "";
        folder = WithSlash(home) + ".local/share/";
    }
    if (!FolderExists(folder) && !CreateFolders(folder, 0700)) return "";
    return folder;
}

std::string ExecutablePath() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    return std::string(path, size_t(length));
}

std::string ExecutableFolder() {
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool FolderExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool CreateFolder(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0;
}

bool ListFolder(const std::string& folder, const std::string& pattern,
                std::vector<FolderEntry>& entries) {
    entries.clear();
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return false;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(listing);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (!MatchesPattern(name, pattern)) continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Links count as what they point to; some file systems leave the type unknown.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat status;
            isFolder = fstatat(dirfd(listing), name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        entries.push_back({name, isFolder});
    }
    bool complete = errno == 0;
    closedir(listing);
    detail::SortAsListed(entries, OrderKey);
    return complete;
}

} // namespace os
