// The extension rule of the intake, apart so that its fuzz target needs nothing else.
#include "player/playlist/intake.h"

std::string UpperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

bool ExtensionAccepted(const std::string& extension) {
    const std::string upper = UpperCase(extension);
    return upper == "WAV" || upper == "CUE" || upper == "FLAC" || upper == "AIF" ||
           upper == "AIFF" || upper == "M4A";
}

std::string PathExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return {};
    if (path.find_first_of(" /\\", dot + 1) != std::string::npos) return {};
    if (dot == 0 || path[dot - 1] == '/' || path[dot - 1] == '\\') return {};
    return path.substr(dot + 1);
}
