/*
 * Prepares a command-line tool to run the player's code without a screen and passes paths to it. A
 * library folder goes into StartHeadless, which starts the runtime before it binds the libraries,
 * and OfferAsOneDrop joins the paths into the single text that the drop code takes.
 */
#include "tools/common/session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/system.h"
#include "player/playlist/intake.h"
#include "player/shell/binding.h"
#include "tools/common/escape.h"

namespace {

void PrintBox(const headless::MessageBoxRecord& box, void*) {
    std::fprintf(stderr, "box\t%s\t%s\t%u\n", Escaped(box.Title).c_str(), Escaped(box.Text).c_str(),
                 box.Style);
}

// Through UTF-8 both ways: a narrow path would be the Windows code page's.
std::string LexicallyNormal(const std::string& path) {
    const std::u8string normal = std::filesystem::path(std::u8string(path.begin(), path.end()))
                                     .lexically_normal()
                                     .generic_u8string();
    return std::string(normal.begin(), normal.end());
}

} // namespace

std::string LibraryFolder(std::string dir) {
    // An empty value becomes "/", the root folder.
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string DefaultLibraryFolder() {
    const std::string installed = os::ExecutableFolder() + "libraries/";
    // One library stands for the whole folder: the others are not looked for here.
    if (os::IsRegularFile(installed + "vexo.dll")) return installed;
    return TINDOR_LIB_DIR;
}

bool StartHeadless(const char* tool, const std::string& libDir) {
    if (!gui::InitGui()) {
        std::fprintf(stderr, "%s: the headless runtime does not start\n", tool);
        return false;
    }
    // Set before the binding, so that a box shown from then on is printed to standard error.
    headless::SetMessageBoxHook(PrintBox, nullptr);
    BindingFailure failure;
    if (!BindLibrariesFrom(libDir, failure)) {
        std::fprintf(stderr, "%s: %s: %s (from %s)\n", tool, failure.Title, failure.Text.c_str(),
                     libDir.c_str());
        return false;
    }
    return true;
}

void OfferAsOneDrop(const std::vector<std::string>& paths, bool normalize) {
    std::string items;
    for (const std::string& path : paths) {
        // The newline goes between paths only, so a single path has none and an empty list gives
        // an empty text.
        if (!items.empty()) items += '\n';
        const std::string absolute = os::AbsolutePath(path);
        items += normalize ? LexicallyNormal(absolute) : absolute;
    }
    TakeDroppedItems(items, false);
}
