#include "player/shell/deployment.h"

#include "platform/os/files.h"
#include "platform/os/folders.h"

std::string EngineFolder;

namespace {

void HideFolder(const std::string& folder) {
    os::WriteAttributes(folder, os::AttributeHidden);
}

void DeployLibrary(const CarriedLibrary& library) {
    if (library.Image == nullptr) return;
    const std::string path = EngineFolder + library.Name;
    // Only the size is compared: a file of the right length is taken to be the right one.
    if (os::FileSize(path) == int64_t(library.Length)) return;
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
