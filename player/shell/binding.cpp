/*
 * Opens the engine libraries in a fixed order and copies each one's entry point addresses into the
 * storage that EntryPointNames gives for them. A library is registered for release as soon as it
 * opens, before its entry points are resolved, so a failure at any later step still leaves it to
 * Shutdown. The first failure ends the loop with a title and text, which BindEngineLibraries shows
 * before it shuts the player down.
 */
#include "player/shell/binding.h"

#include <cstring>

#include "platform/gui/gui.h"
#include "platform/os/library.h"
#include "player/engine/entry_points.h"
#include "player/shell/deployment.h"
#include "player/shell/shutdown.h"

void (*BindingTrace)(const char* libraryName) = nullptr;

namespace {

struct LoadStep {
    const char* Name;
    const char* Title;
};

constexpr LoadStep LoadOrder[] = {
    {"vexo.dll", "QV"},
    {"vexa.dll", "Quorvane"},
    {"vexu.dll", "QV"},
    {"vxaa.dll", "QV"},
};

static_assert(sizeof(void*) == sizeof(void (*)()), "entry points are stored as addresses");

void ReleaseLoadedLibrary(void* library) {
    os::ReleaseLibrary(static_cast<os::Library*>(library));
}

// Entry points found before a missing one stay stored, so a false answer can leave the table
// partly filled.
bool ResolveEntryPoints(os::Library* library, const char* libraryName) {
    for (int i = 0; i < EntryPointCount; ++i) {
        const EntryPointName& entry = EntryPointNames[i];
        if (std::strcmp(entry.Library, libraryName) != 0) continue;
        void* address = os::FindEntryPoint(library, entry.Name);
        if (address == nullptr) return false;
        // Copying the bytes avoids a cast from object pointer to function pointer; it relies on
        // the equal sizes asserted above.
        std::memcpy(entry.Storage, &address, sizeof address);
    }
    return true;
}

} // namespace

bool BindLibrariesFrom(const std::string& folder, BindingFailure& failure) {
    for (const LoadStep& step : LoadOrder) {
        // Without a folder a bare name would search the system's library path instead.
        os::Library* library = folder.empty() ? nullptr : os::OpenLibrary(folder + step.Name);
        if (library != nullptr) {
            RegisterForShutdown(ReleaseLoadedLibrary, library);
            if (BindingTrace != nullptr) BindingTrace(step.Name);
        }
        if (library == nullptr || !ResolveEntryPoints(library, step.Name)) {
            failure = {step.Title, std::string("Error open ") + step.Name};
            return false;
        }
    }
    // This call goes through the table the loop has just filled, so it has to come after it.
    if (Engine.Vexo_ErrorGetCode() != 0) {
        failure = {"QV", "Error Vexa Library"};
        return false;
    }
    return true;
}

void BindEngineLibraries() {
    BindingFailure failure;
    if (!BindLibrariesFrom(EngineFolder, failure)) {
        gui::ShowMessageBox(failure.Title, failure.Text, 0); // plain box, no icon
        Shutdown();
    }
}
