// Case-insensitive lookup of the names a sheet gives.
#include "player/playlist/cue_paths.h"

#include <vector>

#include "platform/os/files.h"
#include "platform/os/folders.h"

namespace {

// The next character of a UTF-8 name; a byte that starts no valid sequence stands for itself
// (offset so that it matches no character).
char32_t NextCharacter(const std::string& text, size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Zero marks a byte that cannot lead a sequence: a stray continuation byte or 0xF8 and above.
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    // Also taken when the name ends inside a sequence. The same bad byte in both names still
    // compares equal, since both get the same offset value.
    if (length == 0 || at + length > text.size())
        return 0x110000 + static_cast<unsigned char>(text[at++]);
    // The shift leaves only the payload bits of the lead byte. For C3 89 the mask is 0x1F, giving
    // 3, and the loop then makes 0xC9.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        // Only the lead byte is consumed here, so the bytes after it are read afresh as possible
        // characters.
        if ((b & 0xC0) != 0x80) return 0x110000 + static_cast<unsigned char>(text[at++]);
        value = (value << 6) | (b & 0x3F);
    }
    at += length;
    return value;
}

// Maps capitals to small letters one to one; other characters, including the offset bad bytes,
// come back unchanged.
char32_t Folded(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    // 0xD7 is the multiplication sign, which has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    // Latin Extended-A: upper and lower case alternate, in two runs.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    // In these runs the capitals are odd, so 0x139 becomes 0x13A while 0x13A stays.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    // The small form of this letter lies in Latin-1, outside the alternating runs.
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

bool Exists(const std::string& path) {
    return os::FileSize(path) != os::FileMissing;
}

} // namespace

bool SameNameIgnoringCase(const std::string& first, const std::string& second) {
    size_t a = 0, b = 0;
    while (a < first.size() && b < second.size()) {
        if (Folded(NextCharacter(first, a)) != Folded(NextCharacter(second, b))) return false;
    }
    // Both names must be used up, or "ab" would match "abc".
    return a == first.size() && b == second.size();
}

bool FindNameIgnoringCase(const std::string& folder, const std::string& name, std::string& found) {
    std::vector<os::FolderEntry> entries;
    if (name.empty() || !os::ListFolder(folder, "*", entries)) return false;
    for (const os::FolderEntry& entry : entries) {
        if (SameNameIgnoringCase(entry.Name, name)) {
            found = entry.Name;
            return true;
        }
    }
    return false;
}

std::string ResolveSheetFile(const std::string& folder, const std::string& name) {
    const std::string joined = folder + name;
    // An exact path wins, which also spares listing folders.
    if (Exists(joined)) return joined;
    std::string at = folder;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        // On the last component slash is npos, and substr cuts the oversized count to what is
        // left.
        const std::string part = name.substr(start, slash - start);
        std::string found;
        // The exact spelling is preferred for each component, so a listing is needed only where it
        // fails.
        if (Exists(at + part)) {
            at += part;
        } else if (FindNameIgnoringCase(at, part, found)) {
            at += found;
        } else {
            // Gives back the name as the sheet spelled it, not a half-corrected path.
            return joined;
        }
        if (slash == std::string::npos) return at;
        // FindNameIgnoringCase needs its folder to end with a slash on the next round.
        at += '/';
        start = slash + 1;
    }
}
