/*
 * Turns the text of the configuration file into device entries. A "virtual" or "pcm" line ends the
 * entry before it and begins a new one, and the lines that follow fill that entry in until the
 * next such line or the end of the text. A bad line does not stop the parse: it adds a message and
 * marks the current entry, which is dropped when it is finished, while good entries are kept.
 * Messages gather in the caller's list, and the entries are returned in file order.
 */
#include "outside/vexa/config.h"

#include "outside/vexa/render.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vexa {

namespace {

constexpr uint32_t kMaxRate = 3072000;
constexpr uint32_t kMaxBlock = 65536;

// The file is read in binary mode, so a line with a Windows ending still carries its \r here.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Takes digits alone, so a sign or a hex prefix is refused. The limit of 19 digits keeps strtoull
// from overflowing, since 9999999999999999999 still fits in 64 bits. out is written only on
// success.
bool ParseCount(const std::string& word, uint64_t low, uint64_t high, uint64_t& out) {
    if (word.empty() || word.size() > 19 ||
        word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const uint64_t v = std::strtoull(word.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    out = v;
    return true;
}

bool ParseFactor(const std::string& word, double& out) {
    char* end = nullptr;
    // strtod reports overflow through errno but does not clear it, so an old error would otherwise
    // refuse a good number. The end check refuses "2x", and isfinite refuses "nan", which would
    // slip past both range comparisons.
    errno = 0;
    const double v = std::strtod(word.c_str(), &end);
    if (errno != 0 || end == word.c_str() || *end != '\0' || !std::isfinite(v) || v <= 0 ||
        v > 10000)
        return false;
    out = v;
    return true;
}

bool IsAbsolute(const std::string& p) {
#ifdef _WIN32
    // C:\x, C:/x, \\server\share or \x (from the current drive's root)
    if (p.size() >= 2 && p[1] == ':') return true;
    if (p[0] == '\\') return true;
#endif
    return p[0] == '/';
}

// Holds references to the caller's strings and problem list, so it must not outlive the call that
// made it. current is the entry being filled in, haveCurrent tells whether there is one, and
// currentBad whether Finish drops it.
struct Parser {
    const std::string& origin;
    const std::string& folder;
    std::vector<std::string>& problems;
    std::vector<ConfigEntry> entries;
    ConfigEntry current;
    bool haveCurrent = false;
    bool currentBad = false;
    int line = 0;

    // Marks the whole device as bad, but parsing goes on, so further faults in the same device are
    // reported too.
    void Problem(const std::string& what) {
        problems.push_back(origin + ":" + std::to_string(line) + ": " + what);
        currentBad = true;
    }

    // Stores or drops the current entry, then resets the state for the next one. Names are
    // compared only here, because a "name" line may still change them until the entry ends. The
    // first good entry keeps a name; a dropped one does not reserve it.
    void Finish() {
        if (haveCurrent && !currentBad) {
            const bool taken =
                std::any_of(entries.begin(), entries.end(),
                            [&](const ConfigEntry& e) { return e.name == current.name; });
            if (taken)
                problems.push_back(origin + ": the name \"" + current.name +
                                   "\" is used twice; the later device is left out");
            else
                entries.push_back(current);
        } else if (haveCurrent) {
            problems.push_back(origin + ": " +
                               (current.name.empty() ? std::string("a device without a name")
                                                     : "device \"" + current.name + "\"") +
                               " left out");
        }
        current = ConfigEntry{};
        haveCurrent = false;
        currentBad = false;
    }

    std::string Path(const std::string& p) const {
        if (p.empty() || IsAbsolute(p) || folder.empty()) return p;
        return folder + "/" + p;
    }

    void Start(EntryKind kind, const std::string& rest) {
        // Must come first: it stores the previous device and clears the flags that the lines below
        // set for the new one.
        Finish();
        haveCurrent = true;
        current.kind = kind;
        if (kind == EntryKind::Virtual) {
            current.name = rest;
        } else {
            current.alsaName = rest;
            // A PCM goes by its ALSA name until a "name" line gives it another.
            current.name = rest;
        }
        // The nameless device still becomes current, so its property lines are checked as usual
        // instead of being reported as standing before the first device.
        if (rest.empty()) Problem("a device needs a name");
    }

    void Property(const std::string& key, const std::string& rest) {
        const std::vector<std::string> w = Words(rest);
        uint64_t n = 0;
        if (!haveCurrent) {
            Problem("\"" + key + "\" before the first \"virtual\" or \"pcm\" line");
            // There is no entry to drop, so the mark that Problem set is taken back.
            currentBad = false;
            return;
        }
        VirtualSpec& v = current.spec;
        const bool pcm = current.kind == EntryKind::AlsaPcm;
        // For a virtual device this keyword falls through to the unknown keyword message, as its
        // name stands on the "virtual" line.
        if (key == "name" && pcm) {
            if (rest.empty()) return Problem("\"name\" needs a text");
            current.name = rest;
        } else if (key == "channels") {
            if (w.size() != 1 || !ParseCount(w[0], 1, kMaxChannels, n))
                return Problem("\"channels\" takes a count from 1 to " +
                               std::to_string(kMaxChannels));
            (pcm ? current.channels : v.channels) = static_cast<uint32_t>(n);
        } else if (key == "pacing" && pcm) {
            // The three forms share one number: 0 for the device's own clock, 1 for real time,
            // else the factor. ParseFactor refuses 0, so a speed cannot be mistaken for "device".
            if (w.size() == 1 && w[0] == "device")
                current.pace = 0;
            else if (w.size() == 1 && w[0] == "realtime")
                current.pace = 1;
            else if (!(w.size() == 2 && w[0] == "speed" && ParseFactor(w[1], current.pace)))
                Problem("\"pacing\" of a pcm device takes \"device\", \"realtime\" or "
                        "\"speed <factor>\"");
        } else if (pcm) {
            // Ends the keywords a PCM knows; the branches below can therefore write to the
            // VirtualSpec without asking for the kind again. A new PCM keyword has to be tested
            // above this branch.
            Problem("unknown keyword \"" + key + "\" for a pcm device");
        } else if (key == "rates") {
            // The first "rates" line replaces the default rates, and a later one replaces the
            // earlier line's list.
            v.rates.clear();
            for (const std::string& r : w) {
                if (!ParseCount(r, 1, kMaxRate, n))
                    return Problem("\"rates\" takes rates in Hz, not \"" + r + "\"");
                v.rates.push_back(static_cast<uint32_t>(n));
            }
            if (v.rates.empty()) Problem("\"rates\" needs at least one rate");
        } else if (key == "block") {
            if (w.size() != 1 || !ParseCount(w[0], 2, kMaxBlock, n) || n % 2 != 0)
                return Problem("\"block\" takes an even count of frames from 2 to " +
                               std::to_string(kMaxBlock));
            v.block = static_cast<uint32_t>(n);
        } else if (key == "pacing") {
            if (w.size() == 1 && w[0] == "realtime")
                v.pacing = Pacing::Realtime;
            else if (w.size() == 1 && w[0] == "fast")
                v.pacing = Pacing::Fast;
            else if (w.size() == 2 && w[0] == "speed" && ParseFactor(w[1], v.speed))
                v.pacing = Pacing::Speed;
            else
                Problem("\"pacing\" takes \"realtime\", \"fast\" or \"speed <factor>\"");
        } else if (key == "capture") {
            // The path is the rest of the line after the stage words, so it may hold spaces.
            std::istringstream in(rest);
            // For "int 24 my take.raw", stage becomes "int", bits "24", and getline takes " my
            // take.raw", which Trim shortens to "my take.raw". For "float" no bits are read, so a
            // number there belongs to the path.
            std::string stage, bits;
            in >> stage;
            if (stage == "int") in >> bits;
            std::string path;
            std::getline(in, path);
            path = Trim(path);
            if (stage == "float") {
                v.capture = CaptureStage::Float;
            } else if (stage == "int" && (bits == "16" || bits == "24" || bits == "32")) {
                v.capture = CaptureStage::Integer;
                v.captureBits = static_cast<uint32_t>(std::stoul(bits));
            } else {
                return Problem("\"capture\" takes \"float <path>\" or \"int 16|24|32 <path>\"");
            }
            if (path.empty()) return Problem("\"capture\" needs a file path");
            v.capturePath = Path(path);
        } else if (key == "fault") {
            Fault(w);
        } else {
            Problem("unknown keyword \"" + key + "\"");
        }
    }

    // Each condition tests the word count, the word and the range together, so any mismatch ends
    // in the one message at the bottom. Several "fault" lines add up: different faults combine,
    // failing rates are collected, and repeated limits overwrite each other.
    void Fault(const std::vector<std::string>& w) {
        VirtualSpec& v = current.spec;
        uint64_t n = 0, m = 0;
        if (w.size() == 1 && w[0] == "init") {
            v.failInit = true;
        } else if (w.size() == 1 && w[0] == "busy") {
            v.failBusy = true;
        } else if (w.size() == 2 && w[0] == "rate" && ParseCount(w[1], 1, kMaxRate, n)) {
            v.failRates.push_back(static_cast<uint32_t>(n));
        } else if (w.size() == 2 && w[0] == "stop" && ParseCount(w[1], 1, UINT32_MAX, n)) {
            // A count of 0 is refused here and for "gone" and "suspend", because 0 in these fields
            // means never.
            v.stopAfter = n;
        } else if (w.size() == 2 && w[0] == "gone" && ParseCount(w[1], 1, UINT64_MAX, n)) {
            v.goneAfter = n;
        } else if (w.size() == 2 && w[0] == "suspend" && ParseCount(w[1], 1, UINT64_MAX, n)) {
            v.suspendAfter = n;
        } else if (w.size() == 3 && w[0] == "vary" && ParseCount(w[1], 2, kMaxBlock, n) &&
                   ParseCount(w[2], n, kMaxBlock, m) && n % 2 == 0 && m % 2 == 0) {
            // The first number is the lower limit for parsing the second, so varyMin cannot exceed
            // varyMax: "vary 64 256" passes, "vary 256 64" does not.
            v.varyMin = static_cast<uint32_t>(n);
            v.varyMax = static_cast<uint32_t>(m);
        } else {
            Problem("\"fault\" takes \"init\", \"busy\", \"rate <hz>\", \"stop <blocks>\", "
                    "\"gone <bytes>\", \"suspend <bytes>\" or \"vary <min> <max>\" (even frame "
                    "counts)");
        }
    }
};

} // namespace

#ifndef _WIN32 // windows/config_path.cpp there
// A variable set to an empty text counts as unset. The two folder variables count only when they
// hold an absolute path; otherwise the next choice is tried.
std::string DriversConfigPath() {
    if (const char* p = std::getenv("VEXA_DRIVERS"); p != nullptr && *p != '\0') return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/')
        return std::string(x) + "/Quorvane/drivers.conf";
    if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/')
        return std::string(h) + "/.config/Quorvane/drivers.conf";
    return {};
}
#endif

std::vector<ConfigEntry> ParseDriversConfig(const std::string& text, const std::string& origin,
                                            const std::string& folder,
                                            std::vector<std::string>& problems) {
    // The values follow the order of Parser's members, so a member added or moved there has to be
    // matched here.
    Parser p{origin, folder, problems, {}, {}, false, false, 0};
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
        // Counted before blank lines and comments are skipped, so that messages give the line's
        // true place in the file, starting at 1.
        ++p.line;
        const std::string s = Trim(raw);
        // Only a # at the start makes a comment; further along it belongs to the name or path.
        if (s.empty() || s[0] == '#') continue;
        const size_t gap = s.find_first_of(" \t");
        const std::string key = s.substr(0, gap);
        const std::string rest = gap == std::string::npos ? std::string() : Trim(s.substr(gap));
        if (key == "virtual")
            p.Start(EntryKind::Virtual, rest);
        else if (key == "pcm")
            p.Start(EntryKind::AlsaPcm, rest);
        else
            p.Property(key, rest);
    }
    // No device line follows the last entry, so it has to be stored here.
    p.Finish();
    // A member of a local object is not moved implicitly on return; without std::move the list
    // would be copied.
    return std::move(p.entries);
}

std::vector<ConfigEntry> ReadDriversConfig(const std::string& path,
                                           std::vector<std::string>& problems) {
    // Through a path made from UTF-8, so that Windows opens names that are not ASCII.
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    std::ifstream file(name, std::ios::binary);
    if (!file) return {};
    std::ostringstream text;
    // An empty file sets the stream's fail bit here, but str() still gives the empty text, which
    // parses to no entries.
    text << file.rdbuf();
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.rfind('/');
#endif
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    return ParseDriversConfig(text.str(), path, folder, problems);
}

} // namespace vexa
