// Texts that cross from the desktop: dropped URI lists and the dialog's filter list.
#include "platform/gui/runtime.h"

namespace gui::core {

namespace {

// Returns -1 for anything but a hex digit, so callers can test the sign.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int high, low;
        // Both digits must exist and be valid, otherwise the percent sign is kept as it stands:
        // "100%" and "%zz" come through unchanged.
        if (text[i] == '%' && i + 2 < text.size() && (high = HexValue(text[i + 1])) >= 0 &&
            (low = HexValue(text[i + 2])) >= 0) {
            // Decoded bytes are not scanned again, so "%2541" becomes "%41" and not "A".
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// Empty parts are kept, so n separators give n + 1 parts: "a;;b" yields "a", "" and "b", and empty
// text yields one empty part. ParseFilters needs this to keep its pairs in step.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

} // namespace

std::string PathsFromUriList(const std::string& uriList) {
    std::string paths;
    for (const std::string& raw : Split(uriList, '\n')) {
        // Trimming also removes the CR left when lines end in CRLF.
        std::string line = Trimmed(raw);
        if (line.empty() || line[0] == '#' || line.compare(0, 7, "file://") != 0) continue;
        // file://host/path: only this machine's files ("" or "localhost") are paths here.
        size_t slash = line.find('/', 7);
        if (slash == std::string::npos) continue;
        std::string host = line.substr(7, slash - 7);
        if (!host.empty() && host != "localhost") continue;
        std::string path = PercentDecoded(line.substr(slash));
        // A "%00" decodes to a NUL, which would end the path early in any C string call.
        if (path.find('\0') != std::string::npos) continue;
        if (!paths.empty()) paths += '\n';
        paths += path;
    }
    return paths;
}

std::vector<FileFilter> ParseFilters(const std::string& filters) {
    std::vector<FileFilter> list;
    std::vector<std::string> parts = Split(filters, '|');
    // Steps over display and pattern pairs: "Images|*.png;*.jpg|All" has three parts, so one
    // filter with two patterns results and "All" is left out.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        FileFilter filter{parts[i], {}};
        for (const std::string& pattern : Split(parts[i + 1], ';')) {
            std::string trimmed = Trimmed(pattern);
            if (!trimmed.empty()) filter.Patterns.push_back(trimmed);
        }
        // A pair whose patterns are all blank is dropped too.
        if (!filter.Patterns.empty()) list.push_back(filter);
    }
    return list;
}

} // namespace gui::core
