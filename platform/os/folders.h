// Special folders, folders and folder listings. Folder paths end with "/".
#pragma once
#include <string>
#include <vector>

namespace os {

// The user's local application-data folder with a trailing "/"; empty when unknown.
std::string LocalAppDataFolder();
// Full path of this process's executable, and its folder with a trailing "/".
std::string ExecutablePath();
std::string ExecutableFolder();

bool FolderExists(const std::string& path);
bool CreateFolder(const std::string& path);

struct FolderEntry {
    std::string Name; // name only, no path
    bool IsFolder;
};
// Entries of folder whose names match pattern ('*' and '?', letters compared without regard
// to case; "*.*" matches every name), without "." and "..", in case-insensitive ordinal order
// (UTF-16 code units, each upper-cased), as Windows file systems list a folder;
// names equal in that order follow by their bytes.
// False when the folder cannot be read.
bool ListFolder(const std::string& folder, const std::string& pattern,
                std::vector<FolderEntry>& entries);
bool MatchesPattern(const std::string& name, const std::string& pattern);

} // namespace os
