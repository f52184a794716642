// What the executable carries is, byte for byte, what the build made: the four libraries and
// the two pictures (assembled into ELF or PE sections).
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "player/engine/carried_libraries.h"
#include "player/resources/pictures.h"

namespace {

// Compares the libraries and pictures carried in the executable with the files they were made
// from, read back from the build and source folders. FileBytes and Bytes turn both sides into byte
// vectors, so one comparison covers length and content. A missing file and a null image both
// become an empty vector, so the file side is asserted non-empty first; otherwise two absent sides
// would pass as equal.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> Bytes(const uint8_t* data, size_t length) {
    return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + length);
}

TEST(CarriedImages, AreTheBuiltLibrariesAndTheCommittedPictures) {
    int carried = 0;
    for (const CarriedLibrary& library : CarriedLibraries) {
        if (library.Image == nullptr) continue; // not built in this tree
        ++carried;
        const std::vector<uint8_t> built = FileBytes(std::string(TINDOR_LIB_DIR) + library.Name);
        ASSERT_FALSE(built.empty()) << library.Name;
        EXPECT_TRUE(Bytes(library.Image, library.Length) == built) << library.Name;
    }
    // Skipped libraries are not compared, so without this count a tree that carried none would
    // pass.
    EXPECT_GE(carried, 3) << "the engine and both plug-ins are built everywhere";
    const struct {
        const char* File;
        CarriedPicture Carried;
    } pictures[] = {{"StartupPicture.png", StartupPictureFile()},
                    {"MainPicture.png", MainPictureFile()}};
    for (const auto& picture : pictures) {
        const std::vector<uint8_t> committed =
            FileBytes(std::string(TINDOR_SOURCE_DIR) + "player/resources/" + picture.File);
        ASSERT_FALSE(committed.empty()) << picture.File;
        EXPECT_TRUE(Bytes(picture.Carried.Data, picture.Carried.Size) == committed)
            << picture.File;
    }
}

} // namespace
