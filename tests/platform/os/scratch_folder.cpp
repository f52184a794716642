#include "tests/platform/os/scratch_folder.h"
#include <sys/xattr.h>

ScratchFolder::ScratchFolder(bool needsUserAttributes) {
    for (std::string base :
         {std::string(TINDOR_BIN_DIR) + "../", std::string("/tmp/"), std::string("/var/tmp/")}) {
        std::string pattern = base + "os-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) continue;
        if (needsUserAttributes && setxattr(pattern.c_str(), "user.probe", "1", 1, 0) != 0) {
            std::filesystem::remove_all(pattern);
            continue;
        }
        Path = pattern + "/";
        return;
    }
}
