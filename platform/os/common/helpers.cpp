/*
 * Sorts folder entries by a key the caller supplies, and makes and reads back temporary file names
 * that carry the number of the process writing them.
 */
#include "platform/os/common/helpers.h"
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace os::detail {

void SortAsListed(std::vector<FolderEntry>& entries,
                  std::u16string (*orderKey)(const std::string&)) {
    std::vector<std::pair<std::u16string, FolderEntry>> keyed;
    keyed.reserve(entries.size());
    // Each key is computed once, from the name, before the entry is moved out.
    for (FolderEntry& entry : entries)
        keyed.emplace_back(orderKey(entry.Name), std::move(entry));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        // Equal keys fall back to the plain name, so the order does not depend on the input's.
        return a.second.Name < b.second.Name;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        entries[i] = std::move(keyed[i].second);
}

std::string TemporaryName(const std::string& name, int64_t process, uint32_t n) {
    return "." + name + "." + std::to_string(process) + "." + std::to_string(n) + ".tmp";
}

// With name "a.txt", the file ".a.txt.41.3.tmp" leaves "41.3" and gives 41; a file that does not
// fit the pattern gives 0.
int64_t TemporaryWriter(const std::string& file, const std::string& name) {
    const std::string head = "." + name + ".", tail = ".tmp";
    if (file.size() <= head.size() + tail.size() || file.compare(0, head.size(), head) != 0 ||
        file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    const std::string middle = file.substr(head.size(), file.size() - head.size() - tail.size());
    size_t dot = middle.find('.');
    // Digits must stand on both sides of a single dot.
    if (dot == 0 || dot == std::string::npos || dot + 1 == middle.size()) return 0;
    if (middle.find_first_not_of("0123456789.") != std::string::npos ||
        middle.find('.', dot + 1) != std::string::npos)
        return 0;
    return std::strtoll(middle.substr(0, dot).c_str(), nullptr, 10);
}

} // namespace os::detail
