// A fresh folder for one test, removed with everything in it afterwards.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

struct ScratchFolder {
    std::string Path; // with a trailing "/"; empty when no folder could be made

    // The first of the build folder, /tmp and /var/tmp where a folder can be made and, when
    // asked for, user extended attributes can be set.
    explicit ScratchFolder(bool needsUserAttributes = false);
    ~ScratchFolder() {
        if (!Path.empty()) std::filesystem::remove_all(Path);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};
