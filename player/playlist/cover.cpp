#include "player/playlist/cover.h"

#include <vector>

#include "platform/gui/gui.h"
#include "platform/os/files.h"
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

bool IsCoverName(const std::string& name) {
    const std::string stem = LowerCase(name.substr(0, name.rfind('.')));
    return stem == "cover" || stem == "front" || stem == "folder";
}

// One listing's candidates: its first PNG and first JPEG picture of the three names, in
// listing order (what a listing per pattern would find first), and its "Art" sub-folder.
struct Candidates {
    std::string Png, Jpg, Art;
};

Candidates Scan(const std::string& folder) {
    Candidates found;
    std::vector<os::FolderEntry> entries;
    if (!os::ListFolder(folder, "*.*", entries)) return found;
    std::string otherArt;
    for (const os::FolderEntry& entry : entries) {
        if (entry.IsFolder) {
            // A sheet written on Windows may name the folder in any letter case.
            if (entry.Name == "Art")
                found.Art = entry.Name;
            else if (otherArt.empty() && LowerCase(entry.Name) == "art")
                otherArt = entry.Name;
            continue;
        }
        // A pipe or device of such a name is no picture: loading it could wait for ever.
        if (!IsCoverName(entry.Name) || !os::IsRegularFile(folder + entry.Name)) continue;
        if (found.Png.empty() && os::MatchesPattern(entry.Name, "*.png"))
            found.Png = folder + entry.Name;
        else if (found.Jpg.empty() && os::MatchesPattern(entry.Name, "*.jpg"))
            found.Jpg = folder + entry.Name;
    }
    if (found.Art.empty()) found.Art = otherArt;
    return found;
}

} // namespace

// The four steps (Art then the folder, PNG then JPEG) from one listing of each folder.
std::string FindCoverPicture(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const Candidates beside = Scan(folder);
    const Candidates art = beside.Art.empty() ? Candidates{} : Scan(folder + beside.Art + "/");
    for (const std::string* found : {&art.Png, &beside.Png, &art.Jpg, &beside.Jpg})
        if (!found->empty()) return *found;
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
