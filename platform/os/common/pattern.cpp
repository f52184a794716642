// Wildcard names: '*' any run of characters, '?' one character, letters without regard to case.
#include "platform/os/folders.h"
#include <cctype>

namespace os {
namespace {

char Folded(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

// Length of the UTF-8 character at name[i], so that '?' takes a whole character.
size_t CharacterLength(const std::string& name, size_t i) {
    size_t length = 1;
    while (i + length < name.size() &&
           (static_cast<unsigned char>(name[i + length]) & 0xC0) == 0x80)
        length++;
    return length;
}

bool Matches(const std::string& name, const std::string& pattern, size_t patternEnd) {
    size_t n = 0, p = 0;
    size_t starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < patternEnd && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < patternEnd && pattern[p] == '?') {
            p++;
            n += CharacterLength(name, n);
        } else if (p < patternEnd && Folded(pattern[p]) == Folded(name[n])) {
            p++;
            n++;
        } else if (starP != std::string::npos) {
            // Let the last star take one more character and try again from there.
            p = starP + 1;
            starN += CharacterLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < patternEnd && pattern[p] == '*')
        p++;
    return p == patternEnd;
}

} // namespace

bool MatchesPattern(const std::string& name, const std::string& pattern) {
    if (Matches(name, pattern, pattern.size())) return true;
    // As on Windows, a trailing ".*" also matches a name without an extension: "*.*" is all.
    size_t size = pattern.size();
    return size >= 2 && pattern.compare(size - 2, 2, ".*") == 0 && Matches(name, pattern, size - 2);
}

} // namespace os
