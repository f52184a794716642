/*
 * Builds the list of devices a player can choose from and opens the chosen one. ListDevices reads
 * the configuration, puts the system's devices first and adds the configured entries whose names
 * are still free. Each entry carries what OpenDevice needs to pick the backend and open it, so
 * nothing is looked up again between the two calls. Configuration problems go to stderr.
 */
#include "outside/vexa/device_list.h"

#include "outside/vexa/virtual/virtual_device.h"
#ifdef _WIN32
#include "outside/vexa/wasapi/wasapi_device.h"
#else
#include "outside/vexa/alsa/alsa_device.h"
#include "outside/vexa/alsa/default_pcm.h"
#endif

#include <algorithm>
#include <cstdio>

namespace vexa {

std::u16string Utf16FromUtf8(const std::string& text) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        // The lead byte's top bits give the length: 110 means 2 bytes, 1110 means 3, 11110 means
        // 4. A stray continuation byte gets 0 and is invalid.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = len != 0 && i + len <= n;
        if (valid && len > 1) {
            // Drops the length bits of the lead byte. For E2 82 AC the mask is 0x0F, leaving 2;
            // the next bytes add six bits each, giving 0x82 and then 0x20AC.
            c &= 0x7F >> len;
            for (size_t k = 1; k < len; ++k) {
                if ((s[i + k] & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                c = (c << 6) | (s[i + k] & 0x3F);
            }
            // The least code point for each length; anything lower is an overlong form, such as C0
            // 80 for zero. Surrogates and values above 0x10FFFF are refused as well.
            static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
            valid = valid && c >= kLeast[len] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        }
        if (!valid) {
            out.push_back(u'\uFFFD');
            // Skips one byte, not the presumed length, so that a valid character right after a
            // broken one is still decoded.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // Splits the code point into a surrogate pair: 0x1F600 leaves 0xF600, which gives D83D
            // and DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += len;
    }
    return out;
}

namespace {

// Leaves shared and name16 unset; ListDevices fills them in where they apply.
DeviceEntry FromConfig(const ConfigEntry& c) {
    DeviceEntry e;
    e.name = c.name;
    e.system = c.kind == EntryKind::AlsaPcm;
    e.driver = e.system ? c.alsaName : "virtual";
    e.channels = c.channels;
    e.pace = c.pace;
    e.spec = c.spec;
    return e;
}

#ifndef _WIN32
bool IsDefaultPcm(const ConfigEntry& c) {
    return c.kind == EntryKind::AlsaPcm && c.alsaName == "default";
}
#endif

} // namespace

std::vector<DeviceEntry> ListDevices() {
    std::vector<std::string> problems;
    const std::string path = DriversConfigPath();
    std::vector<ConfigEntry> config =
        path.empty() ? std::vector<ConfigEntry>() : ReadDriversConfig(path, problems);
    // The shared default comes first: it is device 0, which a start without a device choice
    // plays to, and the player's limit of twelve rows never pushes it out. A configured
    // "pcm default" takes its place (and, without a name of its own, its name).
    std::vector<DeviceEntry> list;
#ifdef _WIN32
    // ALSA PCMs are Linux's: there the shared default and the endpoints come from WASAPI.
    const auto pcm = [](const ConfigEntry& c) { return c.kind == EntryKind::AlsaPcm; };
    for (const ConfigEntry& c : config)
        if (pcm(c))
            problems.push_back(path + ": \"pcm " + c.alsaName +
                               "\" is an ALSA device, which Windows lacks; the entry is left out");
    config.erase(std::remove_if(config.begin(), config.end(), pcm), config.end());
    list = ListWasapiDevices();
#else
    const auto configured = std::find_if(config.begin(), config.end(), IsDefaultPcm);
    DeviceEntry shared;
    if (configured != config.end()) {
        shared = FromConfig(*configured);
        if (configured->name == configured->alsaName) shared.name = kSharedDefaultName;
        shared.shared = true;
        if (shared.channels == 0) shared.channels = 2;
        // Taken out so that the loop below does not list it again. erase invalidates configured,
        // so every use of it has to come before.
        config.erase(configured);
        list.push_back(std::move(shared));
    } else if (SharedDefault(shared)) {
        list.push_back(std::move(shared));
    }
    std::vector<DeviceEntry> hardware = ListAlsaHardware();
    list.insert(list.end(), std::make_move_iterator(hardware.begin()),
                std::make_move_iterator(hardware.end()));
#endif
    for (const ConfigEntry& c : config) {
        // The list already holds the system's devices and the entries added so far, so this keeps
        // every configured name distinct from those before it.
        const bool taken = std::any_of(list.begin(), list.end(),
                                       [&](const DeviceEntry& e) { return e.name == c.name; });
        if (taken) {
            problems.push_back(path + ": the name \"" + c.name +
                               "\" is taken by a device listed before it; the entry is left out");
            continue;
        }
        list.push_back(FromConfig(c));
    }
    for (DeviceEntry& e : list)
        e.name16 = Utf16FromUtf8(e.name);
    // The configuration is the user's own file: say what in it was not taken, once, not at
    // every listing.
    static std::vector<std::string> told;
    // Compares with the previous listing only: an unchanged set of problems stays silent, a
    // changed one is printed in full, and a fault that was mended and comes back is told again.
    if (problems != told) {
        for (const std::string& p : problems)
            std::fprintf(stderr, "vexa: %s\n", p.c_str());
        told = problems;
    }
    return list;
}

// The system flag alone chooses the backend; a virtual device is described completely by its spec.
std::unique_ptr<Device> OpenDevice(const DeviceEntry& entry, int32_t& error) {
#ifdef _WIN32
    if (entry.system) return OpenWasapiDevice(entry.driver, entry.shared, error);
#else
    if (entry.system)
        return OpenAlsaDevice(entry.driver, entry.channels, entry.pace, entry.shared, error);
#endif
    return OpenVirtualDevice(entry.spec, error);
}

} // namespace vexa
