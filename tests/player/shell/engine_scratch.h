// Scratch folders for tests that write the engine folder: on a file system that keeps user
// extended attributes, where the hidden and system attributes live.
#pragma once
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/os/files.h"

namespace scratch {

using Bytes = std::vector<uint8_t>;

// A fresh folder for the running test, removed by the caller. Fails the test (rather than
// skipping it) when the file system cannot hold user extended attributes.
inline std::filesystem::path MakeFolder(const std::string& stem) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = stem + "-" + std::to_string(getpid()) + "-" + test->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const auto folder = std::filesystem::path(testing::TempDir()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string probe = (folder / "xattr-probe").string();
    std::ofstream(probe) << "x";
    if (setxattr(probe.c_str(), "user.tindor-probe", "1", 1, 0) != 0) {
        ADD_FAILURE() << folder << " keeps no user extended attributes: set TMPDIR to a "
                      << "folder on a file system that does (ext4, xfs, btrfs, tmpfs >= 6.6)";
    }
    std::filesystem::remove(probe);
    return folder;
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// -1 when the attributes cannot be read.
inline int64_t Attributes(const std::filesystem::path& path) {
    uint32_t attributes = 0;
    if (!os::ReadAttributes(path.string(), attributes)) return -1;
    return attributes;
}

inline ino_t Inode(const std::filesystem::path& path) {
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace scratch
