// The intake's extension rule on arbitrary paths, one per line as a drop gives them: checked
// against a scan from the end of the path, and against what an accepted extension implies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/playlist/intake.h"

namespace {

std::string FromTheEnd(const std::string& path) {
    for (size_t i = path.size(); i-- > 0;) {
        const char c = path[i];
        if (c == ' ' || c == '/' || c == '\\') return {};
        if (c == '.') {
            if (i == 0 || path[i - 1] == '/' || path[i - 1] == '\\') return {};
            return path.substr(i + 1);
        }
    }
    return {};
}

void Check(const std::string& path) {
    const std::string extension = PathExtension(path);
    if (extension != FromTheEnd(path)) std::abort();
    if (!extension.empty() && path.compare(path.size() - extension.size() - 1, extension.size() + 1,
                                           "." + extension) != 0)
        std::abort();
    if (ExtensionAccepted(extension) && (extension.size() < 3 || extension.size() > 4))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string items(reinterpret_cast<const char*>(data), size);
    Check(items);
    for (size_t start = 0; start <= items.size();) {
        size_t end = items.find('\n', start);
        if (end == std::string::npos) end = items.size();
        Check(items.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
