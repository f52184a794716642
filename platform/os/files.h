// Files, their attributes, and safe replacement of small files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

constexpr int64_t FileMissing = -1;
constexpr int64_t FileIsFolder = -2;
// Size in bytes; FileMissing or FileIsFolder, so "not above 0" covers both.
int64_t FileSize(const std::string& path);

using FileHandle = intptr_t;
constexpr FileHandle InvalidFile = -1;

// A new file in place of any existing one: a new inode, never an existing file truncated,
// so a library another process has mapped is never cut under it.
FileHandle CreateNewFile(const std::string& path);
// An existing file opened for writing and truncated.
FileHandle OpenFileForWriting(const std::string& path);
FileHandle OpenFileForReading(const std::string& path);
// Only a regular file (a link counts as what it points to): a FIFO, a device or a folder is
// refused without waiting for a writer.
FileHandle OpenRegularFileForReading(const std::string& path);
bool IsRegularFile(const std::string& path);
// Bytes read, 0 at the end, -1 on error.
int64_t ReadFile(FileHandle file, void* buffer, size_t size);
// Writes everything, looping on short writes.
bool WriteAll(FileHandle file, const void* data, size_t size);
bool SeekFile(FileHandle file, int64_t position);
int64_t TellFile(FileHandle file);
bool AtEndOfFile(FileHandle file);
void CloseFile(FileHandle file);
// False when the file cannot be removed (a folder is never removed).
bool RemoveFile(const std::string& path);

// Writes data to a temporary file in the same folder, flushes it and renames it over path:
// the file at path is either the old one or the whole new one, never half-written.
// Temporaries for path left by writers that no longer run are removed first.
bool ReplaceFileSafely(const std::string& path, const void* data, size_t size);

// Attributes with the values Windows gives them.
constexpr uint32_t AttributeHidden = 0x2;
constexpr uint32_t AttributeSystem = 0x4;
// False when the attributes cannot be read (distinct from a file without attributes, which
// reads as 0).
bool ReadAttributes(const std::string& path, uint32_t& attributes);
// Replaces the whole set.
bool WriteAttributes(const std::string& path, uint32_t attributes);

} // namespace os
