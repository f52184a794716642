#include "tests/platform/os/scratch_folder.h"
#include <random>
#include <system_error>
#ifndef _WIN32
#include <sys/xattr.h>
#endif

namespace {

// A new folder of a name no other test picks.
bool MakeFresh(const std::string& base, std::string& folder) {
    static std::random_device seed;
    for (int attempt = 0; attempt < 100; attempt++) {
        folder = base + "os-test-" + std::to_string(seed()) + "/";
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) return true;
        if (error) return false;
    }
    return false;
}

} // namespace

ScratchFolder::ScratchFolder(bool needsUserAttributes) {
    for (std::string base :
         {std::string(TINDOR_BIN_DIR) + "../", std::string("/tmp/"), std::string("/var/tmp/")}) {
        std::string folder;
        if (!MakeFresh(base, folder)) continue;
#ifndef _WIN32
        // Windows keeps attributes in every file system; Linux needs user extended attributes.
        if (needsUserAttributes && setxattr(folder.c_str(), "user.probe", "1", 1, 0) != 0) {
            std::filesystem::remove_all(folder);
            continue;
        }
#else
        (void)needsUserAttributes;
#endif
        Path = folder;
        return;
    }
}
