/*
 * Takes paths from the open dialog, from drops and from a folder listing, and passes them one by
 * one to Offer. Offer probes a path into the shared WorkingEntry and appends that entry before the
 * next path is looked at. A drop of one item whose name has no extension is listed as a folder
 * instead.
 */
#include "player/playlist/intake.h"

#include <utility>
#include <vector>

#include "platform/gui/gui.h"
#include "platform/os/folders.h"
#include "player/playlist/panel.h"
#include "player/playlist/playlist_state.h"
#include "player/playlist/track_probe.h"

namespace {

constexpr const char* DialogFilters = "*.WAV,*.FLAC,*.AIFF,*.AIF,*.M4A,*.CUE|"
                                      "*.WAV;*.FLAC;*.AIFF;*.AIF;*.M4A;*.CUE|"
                                      "Cue (*.CUE)|*.CUE";

void Offer(const std::string& path, const std::string& extension, bool playbackActive) {
    if (!ExtensionAccepted(extension)) return;
    // AddTrack copies what the probe left in WorkingEntry, so no other probe may come between. A
    // CUE sheet gives false here, its tracks being appended already.
    if (ProbeAudioFile(path, extension, playbackActive)) AddTrack(playbackActive);
}

void TakePendingEvents() {
    while (gui::PollEvent().Kind != gui::EventNone) {
    }
}

} // namespace

void AskForAudioFiles(bool playbackActive) {
    const std::vector<std::string> paths =
        gui::OpenFileDialog("Open Audio files", DialogFilters, true);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) TakePendingEvents(); // keeps the window painted; the events are dropped
        Offer(paths[i], PathExtension(paths[i]), playbackActive);
    }
}

void TakeDroppedItems(const std::string& items, bool playbackActive) {
    std::vector<std::string> paths;
    // Empty pieces are skipped: "a\n\nb" gives "a" and "b", and a trailing line feed adds nothing.
    for (size_t start = 0; start <= items.size();) {
        size_t end = items.find('\n', start);
        if (end == std::string::npos) end = items.size();
        if (end > start) paths.push_back(items.substr(start, end - start));
        start = end + 1;
    }
    if (paths.size() == 1 && PathExtension(paths[0]).empty()) {
        PageIndex = 0;
        DrawPlaylist();
        const std::string& folder = paths[0];
        // back() needs a non-empty string, which the splitting above ensures.
        ScanFolder(folder.back() == '/' ? folder : folder + "/", playbackActive);
        return;
    }
    for (const std::string& path : paths)
        Offer(path, PathExtension(path), playbackActive);
}

void ScanFolder(const std::string& folder, bool playbackActive) {
    std::vector<os::FolderEntry> entries;
    if (!os::ListFolder(folder, "*.*", entries)) return;
    std::vector<std::pair<std::string, std::string>> found; // path, upper-cased extension
    for (const os::FolderEntry& entry : entries) {
        if (entry.IsFolder || entry.Name.empty() || entry.Name[0] == '.') continue;
        // Scanned entries carry the extension in upper case; the other routes keep the path's
        // spelling.
        const std::string extension = UpperCase(PathExtension(entry.Name));
        if (ExtensionAccepted(extension)) found.emplace_back(folder + entry.Name, extension);
    }
    for (const auto& [path, extension] : found)
        Offer(path, extension, playbackActive);
}
