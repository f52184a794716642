#include "player/shell/deployment.h"

#include <cstring>

#include "platform/os/files.h"
#include "platform/os/folders.h"

std::string EngineFolder;

namespace {

void HideFolder(const std::string& folder) {
    os::WriteAttributes(folder, os::AttributeHidden);
}

// Sizes first, so that the usual case of a changed release reads nothing.
bool FileHoldsImage(const std::string& path, const CarriedLibrary& library) {
    if (os::FileSize(path) != int64_t(library.Length)) return false;
    const os::FileHandle file = os::OpenRegularFileForReading(path);
    if (file == os::InvalidFile) return false;
    uint8_t block[65536];
    size_t compared = 0;
    bool same = true;
    while (same && compared < library.Length) {
        const int64_t got = os::ReadFile(file, block, sizeof block);
        same = got > 0 && compared + size_t(got) <= library.Length &&
               std::memcmp(block, library.Image + compared, size_t(got)) == 0;
        if (same) compared += size_t(got);
    }
    // A file that grew while it was read is not the image either.
    same = same && os::ReadFile(file, block, 1) == 0;
    os::CloseFile(file);
    return same;
}

void DeployLibrary(const CarriedLibrary& library) {
    if (library.Image == nullptr) return;
    const std::string path = EngineFolder + library.Name;
    // A file damaged to the right length would otherwise fail to load at every start.
    if (FileHoldsImage(path, library)) return;
    // A new file renamed into place: a running copy of the player keeps its mapping of the
    // old one intact.
    if (!os::ReplaceFileSafely(path, library.Image, library.Length)) return;
    os::WriteAttributes(path, os::AttributeSystem | os::AttributeHidden);
}

} // namespace

void DeployLibraries(const std::string& appData, const CarriedLibrary* libraries, int count,
                     AttributeReader readAttributes) {
    const std::string maker = appData + "Quorvane";
    if (!os::FolderExists(maker)) os::CreateFolder(maker);

    EngineFolder = appData + "Quorvane/tx20";
    if (!os::FolderExists(EngineFolder)) {
        os::CreateFolder(EngineFolder);
        EngineFolder += "/";
        HideFolder(EngineFolder);
    } else {
        EngineFolder += "/";
        uint32_t attributes = 0;
        // An attribute read that fails counts as already hidden.
        if (readAttributes(EngineFolder, attributes) && (attributes & os::AttributeHidden) == 0) {
            HideFolder(EngineFolder);
        }
    }
    for (int i = 0; i < count; ++i)
        DeployLibrary(libraries[i]);
}

void DeployEngineLibraries() {
    const std::string appData = os::LocalAppDataFolder();
    // Without a known home folder nothing is written, and binding finds no library: loading
    // engine code from whatever the working folder is would run files planted there.
    if (appData.empty()) {
        EngineFolder.clear();
        return;
    }
    DeployLibraries(appData, CarriedLibraries, CarriedLibraryCount);
}
