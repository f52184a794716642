#include "player/playlist/cover.h"

#include <vector>

#include "platform/gui/gui.h"
#include "platform/os/folders.h"
#include "player/shell/settings_file.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"

namespace {

constexpr int CoverSize = 220;

// True while the panel shows a picture rather than its background.
bool CoverShown = false;

std::string LowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The "Art" sub-folder with its separator; a sheet written on Windows may name it in any
// letter case, so another spelling is taken when "Art" itself is missing.
std::string ArtFolder(const std::string& folder) {
    if (os::FolderExists(folder + "Art/")) return folder + "Art/";
    std::vector<os::FolderEntry> entries;
    if (os::ListFolder(folder, "Art", entries))
        for (const os::FolderEntry& entry : entries)
            if (entry.IsFolder) return folder + entry.Name + "/";
    return folder + "Art/";
}

// The first file of the listing named cover, front or folder (without its extension, in
// any letter case); empty when none.
std::string FindIn(const std::string& folder, const char* pattern) {
    std::vector<os::FolderEntry> entries;
    if (!os::ListFolder(folder, pattern, entries)) return {};
    for (const os::FolderEntry& entry : entries) {
        if (entry.IsFolder) continue;
        const size_t dot = entry.Name.rfind('.');
        const std::string stem = LowerCase(entry.Name.substr(0, dot));
        if (stem == "cover" || stem == "front" || stem == "folder") return folder + entry.Name;
    }
    return {};
}

} // namespace

std::string FindCoverPicture(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string art = ArtFolder(folder);
    for (const char* pattern : {"*.png", "*.jpg"}) {
        std::string found = FindIn(art, pattern);
        if (found.empty()) found = FindIn(folder, pattern);
        if (!found.empty()) return found;
    }
    return {};
}

void PaintCover(const std::string& path) {
    gui::Image* picture = gui::LoadImageFile(path);
    if (picture == nullptr) return;
    if (Settings.ShowCover != 0) {
        gui::Image* scaled = gui::ResizeImage(picture, CoverSize, CoverSize);
        if (scaled != nullptr && gui::StartDrawing(CoverPanel)) {
            CoverShown = true;
            gui::DrawImage(scaled, 0, 0);
            gui::StopDrawing();
        }
        gui::FreeImage(scaled);
    }
    gui::FreeImage(picture);
}

void BlankCover() {
    if (Settings.ShowCover == 0 || !CoverShown) return;
    if (gui::StartDrawing(CoverPanel)) {
        if (const gui::Image* piece = BackgroundPiece(CoverPanel)) gui::DrawImage(piece, 0, 0);
        gui::StopDrawing();
    }
    CoverShown = false;
}
