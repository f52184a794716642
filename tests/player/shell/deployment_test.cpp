/*
 * Runs DeployLibraries on a scratch folder and checks the bytes, attributes and inode numbers it
 * leaves on disk. The fixture makes four small images of its own, so a test can damage files or
 * withhold an image without touching the real libraries. Tests prepare a folder state, deploy, and
 * look at the result; deploying again into the same folder plays the part of a later start. One
 * test passes its own attribute reader, whose shared call counter must be reset before each
 * deployment. The check of CarriedLibraries stands apart and looks only at the order of the
 * build's own table.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "player/shell/deployment.h"
#include "tests/player/shell/engine_scratch.h"

namespace {

using scratch::Bytes;
namespace fs = std::filesystem;

constexpr uint32_t Hidden = os::AttributeHidden;
constexpr uint32_t SystemHidden = os::AttributeSystem | os::AttributeHidden;

class Deployment : public testing::Test {
  protected:
    void SetUp() override {
        AppData = scratch::MakeFolder("deploy");
        // The images are 1000, 1037, 1074 and 1111 bytes long, and the index shifts the byte
        // pattern, so neither length nor content lets one pass for another. Byte 100 of image 2,
        // for instance, is 702 cut to 8 bits, which is 190.
        for (int i = 0; i < 4; ++i) {
            Images[i].assign(1000 + 37 * i, 0);
            for (size_t k = 0; k < Images[i].size(); ++k)
                Images[i][k] = uint8_t(k * 7 + i);
        }
        const char* names[] = {"vexa.dll", "vexo.dll", "vexu.dll", "vxaa.dll"};
        // The entries point into the vectors' storage, so an image must not be resized once this
        // has run.
        for (int i = 0; i < 4; ++i)
            Libraries[i] = {names[i], Images[i].data(), Images[i].size()};
    }
    void TearDown() override { fs::remove_all(AppData); }

    // The folder is passed with its closing slash, the same form EngineFolder is expected to have.
    void Deploy() { DeployLibraries(AppData.string() + "/", Libraries, 4); }
    fs::path Maker() const { return AppData / "Quorvane"; }
    fs::path Inner() const { return AppData / "Quorvane" / "tx20"; }
    fs::path File(int i) const { return Inner() / Libraries[i].Name; }

    fs::path AppData;
    Bytes Images[4];
    CarriedLibrary Libraries[4];
};

TEST_F(Deployment, FreshFolderGetsBothFoldersAndFourHiddenSystemFiles) {
    Deploy();
    EXPECT_EQ(EngineFolder, Inner().string() + "/");
    ASSERT_TRUE(fs::is_directory(Inner()));
    EXPECT_EQ(scratch::Attributes(Inner()), Hidden);
    EXPECT_EQ(scratch::Attributes(Maker()), 0) << "the maker folder is never hidden";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(Libraries[i].Name);
        EXPECT_EQ(scratch::ReadBytes(File(i)), Images[i]);
        EXPECT_EQ(scratch::Attributes(File(i)), SystemHidden);
    }
    // The default-constructed iterator marks the end, so this counts the directory's entries; a
    // fifth would be a leftover.
    EXPECT_EQ(std::distance(fs::directory_iterator(Inner()), {}), 4) << "no temporary left";
}

TEST_F(Deployment, ContentDecidesAndRewritesAreNewFiles) {
    Deploy();
    // One byte changed at the same length, one byte more or less: each is rewritten.
    Bytes damaged = Images[0];
    // Flips one bit of byte 500, turning 0xAC into 0xAD; size and all other bytes still match, so
    // only a full content comparison notices.
    damaged[damaged.size() / 2] ^= 0x01;
    scratch::WriteBytes(File(0), damaged);
    Bytes longer = Images[1];
    // The first 1037 bytes equal the image, so comparing just the image's length would miss the
    // extra byte.
    longer.push_back(0);
    scratch::WriteBytes(File(1), longer);
    // Other bytes than the new image's, so that the mapping shows a rewrite in place.
    Bytes shorter(Images[2].size() - 1, 0x5A);
    scratch::WriteBytes(File(2), shorter);
    fs::remove(File(3));
    // With the attributes cleared, the later check proves that a rewritten file gets both flags
    // back.
    os::WriteAttributes(File(1).string(), 0);

    // A running copy maps the old file: its pages must keep their content.
    const int fd = open(File(2).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The mapping also keeps the old file alive after its name is replaced, so its inode number
    // cannot be reused and the inode comparison below is reliable.
    void* mapped = mmap(nullptr, shorter.size(), PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const ino_t oldInode = scratch::Inode(File(2));
    const ino_t damagedInode = scratch::Inode(File(0));

    Deploy();
    EXPECT_EQ(scratch::ReadBytes(File(0)), Images[0]);
    EXPECT_EQ(scratch::Attributes(File(0)), SystemHidden);
    EXPECT_NE(scratch::Inode(File(0)), damagedInode) << "through the safe replace";
    EXPECT_EQ(scratch::ReadBytes(File(1)), Images[1]);
    EXPECT_EQ(scratch::Attributes(File(1)), SystemHidden);
    EXPECT_EQ(scratch::ReadBytes(File(2)), Images[2]);
    EXPECT_EQ(scratch::Attributes(File(2)), SystemHidden);
    EXPECT_NE(scratch::Inode(File(2)), oldInode) << "rewritten as a new file, not truncated";
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(mapped), static_cast<uint8_t*>(mapped) + shorter.size()),
              shorter);
    EXPECT_EQ(scratch::ReadBytes(File(3)), Images[3]);
    munmap(mapped, shorter.size());
    close(fd);

    // Files equal to their images are left alone: not even their attributes are rewritten.
    os::WriteAttributes(File(0).string(), Hidden);
    const ino_t keptInode = scratch::Inode(File(0));
    Deploy();
    EXPECT_EQ(scratch::Inode(File(0)), keptInode);
    EXPECT_EQ(scratch::Attributes(File(0)), Hidden);
}

TEST_F(Deployment, VisibleInnerFolderIsHiddenAgainAndTheMakerFolderNever) {
    fs::create_directories(Inner());
    os::WriteAttributes(Maker().string(), 0);
    // The system flag without the hidden one counts as visible, and it lets the test tell
    // replacing the set from adding to it.
    os::WriteAttributes(Inner().string(), os::AttributeSystem);
    Deploy();
    EXPECT_EQ(scratch::Attributes(Inner()), Hidden) << "the set is replaced by hidden alone";
    EXPECT_EQ(scratch::Attributes(Maker()), 0);

    // A hidden folder keeps whatever else it carries.
    os::WriteAttributes(Inner().string(), SystemHidden);
    Deploy();
    EXPECT_EQ(scratch::Attributes(Inner()), SystemHidden);
}

// Reads fail as on a file system without user extended attributes; counts the reads.
int FailedReads = 0;
// Leaves the output argument untouched, so the caller has only the false result to go by.
bool FailingRead(const std::string&, uint32_t&) {
    ++FailedReads;
    return false;
}

TEST_F(Deployment, FailedAttributeReadOfTheFolderCountsAsHidden) {
    fs::create_directories(Inner());
    os::WriteAttributes(Inner().string(), os::AttributeSystem); // visible
    FailedReads = 0;
    DeployLibraries(AppData.string() + "/", Libraries, 4, FailingRead);
    // One read for the whole deployment: the inner folder is asked about, the maker folder and the
    // four files are not.
    EXPECT_EQ(FailedReads, 1);
    EXPECT_EQ(scratch::Attributes(Inner()), os::AttributeSystem) << "left as it was";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(scratch::ReadBytes(File(i)), Images[i]) << "the libraries are still written";

    // A folder created now is hidden without asking what it holds.
    fs::remove_all(Inner());
    FailedReads = 0;
    DeployLibraries(AppData.string() + "/", Libraries, 4, FailingRead);
    EXPECT_EQ(FailedReads, 0);
    EXPECT_EQ(scratch::Attributes(Inner()), Hidden);
}

TEST(CarriedLibraries, ComeInTheirWriteOrder) {
    // This differs from the order of binding, where vexo.dll comes before vexa.dll.
    const char* order[] = {"vexa.dll", "vexo.dll", "vexu.dll", "vxaa.dll"};
    for (int i = 0; i < CarriedLibraryCount; ++i)
        EXPECT_STREQ(CarriedLibraries[i].Name, order[i]);
}

TEST_F(Deployment, LibraryThatCannotBeWrittenIsSkippedSilently) {
    // Creates the parent folders too, so the deployment finds the inner folder already there and
    // meets the obstacle only at its second library.
    fs::create_directories(File(1)); // a folder where vexo.dll belongs
    Libraries[3].Image = nullptr;    // an image this build does not carry
    Deploy();
    EXPECT_TRUE(fs::is_directory(File(1)));
    EXPECT_EQ(scratch::ReadBytes(File(0)), Images[0]);
    // Library 2 comes after the blocked one, so its content shows that a failure does not stop the
    // remaining writes.
    EXPECT_EQ(scratch::ReadBytes(File(2)), Images[2]);
    // A null image must not leave an empty file behind either.
    EXPECT_FALSE(fs::exists(File(3)));
}

} // namespace
