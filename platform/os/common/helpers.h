// Pieces the backends share.
#pragma once
#include "platform/os/folders.h"
#include <cstdint>
#include <string>
#include <vector>

namespace os::detail {

// Case-insensitive ordinal order: by orderKey (the name's UTF-16 code units, each
// upper-cased), names with equal keys by their bytes.
void SortAsListed(std::vector<FolderEntry>& entries,
                  std::u16string (*orderKey)(const std::string&));

// The temporary a writer makes beside name before it replaces it: ".<name>.<pid>.<n>.tmp".
std::string TemporaryName(const std::string& name, int64_t process, uint32_t n);
// The process that wrote a temporary of that form for name, or 0 when file is not one.
int64_t TemporaryWriter(const std::string& file, const std::string& name);

} // namespace os::detail
