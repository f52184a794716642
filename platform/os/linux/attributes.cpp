// Hidden and system attributes as words in a user extended attribute.
#include "platform/os/files.h"
#include <cerrno>
#include <sstream>
#include <sys/xattr.h>

namespace os {
namespace {

const char* const AttributeName = "user.attributes";

} // namespace

bool ReadAttributes(const std::string& path, uint32_t& attributes) {
    attributes = 0;
    std::string value(64, '\0');
    ssize_t length;
    for (;;) {
        length = getxattr(path.c_str(), AttributeName, value.data(), value.size());
        if (length >= 0) break;
        if (errno == ENODATA) return true; // no attribute set: none
        // ERANGE means the value outgrew the buffer, which then grows fourfold from 64 bytes
        // through 256 and 1024 up to 65536; ERANGE at that size fails the read.
        if (errno != ERANGE || value.size() >= 65536) return false;
        value.resize(value.size() * 4);
    }
    // Cuts the unused zero bytes, which would otherwise stick to the last word and make its
    // comparison fail.
    value.resize(size_t(length));
    std::istringstream words(value);
    std::string word;
    while (words >> word) {
        if (word == "hidden") attributes |= AttributeHidden;
        if (word == "system") attributes |= AttributeSystem;
    }
    return true;
}

bool WriteAttributes(const std::string& path, uint32_t attributes) {
    std::string value;
    if (attributes & AttributeHidden) value += "hidden";
    if (attributes & AttributeSystem) value += value.empty() ? "system" : " system";
    // With neither known bit set, such as 0x1 alone, the attribute is removed; ENODATA means it
    // was already absent, which counts as success.
    if (value.empty()) return removexattr(path.c_str(), AttributeName) == 0 || errno == ENODATA;
    return setxattr(path.c_str(), AttributeName, value.data(), value.size(), 0) == 0;
}

} // namespace os
