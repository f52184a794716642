/*
 * Checks that the hidden and system attributes written through the os layer read back exactly, and
 * that a failed read is told apart from an empty set. The round trip runs on a scratch file and a
 * folder, then goes behind the layer to where the system keeps the values: file attributes on
 * Windows, the user.attributes extended attribute elsewhere. The failure test uses a missing path
 * and, outside Windows, a procfs file that cannot hold such attributes.
 */
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "tests/platform/os/scratch_folder.h"
#include <cerrno>
#include <gtest/gtest.h>
#ifdef _WIN32
#include "platform/os/windows/support.h"
#include <windows.h>
#else
#include <sys/xattr.h>
#endif

namespace {

TEST(Attributes, SurviveARoundTripAndReplaceTheWholeSet) {
    ScratchFolder scratch(true);
    ASSERT_FALSE(scratch.Path.empty()) << "no folder with user extended attributes found";
    std::string file = scratch.Path + "vexo.dll";
    std::string folder = scratch.Path + "tx20/";
    os::CloseFile(os::CreateNewFile(file));
    ASSERT_TRUE(os::CreateFolder(folder));
    // Going from both bits to hidden alone shows that a write clears what it does not name; 0
    // after a set value shows that an empty set can be written too.
    const uint32_t sets[] = {os::AttributeHidden | os::AttributeSystem, os::AttributeHidden,
                             os::AttributeSystem, 0, os::AttributeHidden};
    for (const std::string& path : {file, folder}) {
        // 99 is no expected result, so a read that succeeds without storing anything is noticed.
        uint32_t attributes = 99;
        ASSERT_TRUE(os::ReadAttributes(path, attributes)) << path;
        EXPECT_EQ(attributes, 0u) << "nothing set reads as none";
        for (uint32_t set : sets) {
            ASSERT_TRUE(os::WriteAttributes(path, set)) << path;
            ASSERT_TRUE(os::ReadAttributes(path, attributes));
            EXPECT_EQ(attributes, set) << path;
        }
    }
#ifdef _WIN32
    // The file system's own attributes, the file's others (read-only here) kept.
    const std::wstring wide = os::detail::Wide(file);
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    uint32_t attributes = 0;
    ASSERT_TRUE(os::ReadAttributes(file, attributes));
    EXPECT_EQ(attributes, os::AttributeHidden);
    ASSERT_TRUE(os::WriteAttributes(file, os::AttributeSystem));
    // New files are marked for archiving too.
    const DWORD others = ~DWORD(FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(wide.c_str()) & others,
              DWORD(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(os::WriteAttributes(file, 0));
    EXPECT_EQ(GetFileAttributesW(wide.c_str()) & others, DWORD(FILE_ATTRIBUTE_READONLY));
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL); // so that it can be removed
#else
    char value[64];
    ssize_t length = getxattr(file.c_str(), "user.attributes", value, sizeof value);
    // The loop ended with hidden alone. A failed getxattr gives -1, which becomes an empty string
    // here instead of a huge size.
    EXPECT_EQ(std::string(value, size_t(std::max<ssize_t>(length, 0))), "hidden");
    // The 22 bytes go in without a closing zero. The doubled space and the unknown word must be
    // passed over, and the words may come in either order.
    ASSERT_EQ(setxattr(file.c_str(), "user.attributes", "system  archive hidden", 22, 0), 0);
    uint32_t attributes = 0;
    ASSERT_TRUE(os::ReadAttributes(file, attributes));
    EXPECT_EQ(attributes, os::AttributeHidden | os::AttributeSystem);
#endif
}

#ifndef _WIN32
// procfs has no user extended attributes on any Linux machine.
std::string FileWithoutUserAttributes() {
    for (const char* path : {"/proc/self/comm", "/proc/version", "/proc/self/status"}) {
        char value[8];
        // ENOTSUP means that the file system has no such attributes; a file that merely lacks this
        // one fails with another error.
        if (getxattr(path, "user.attributes", value, sizeof value) < 0 && errno == ENOTSUP)
            return path;
    }
    return "";
}

#endif

TEST(Attributes, AFailedReadIsNotNoAttributes) {
    uint32_t attributes = 99;
#ifndef _WIN32
    std::string path = FileWithoutUserAttributes();
    ASSERT_FALSE(path.empty()) << "no file system without user extended attributes found";
    EXPECT_FALSE(os::ReadAttributes(path, attributes));
    EXPECT_FALSE(os::WriteAttributes(path, os::AttributeHidden));
#endif
    ScratchFolder scratch;
    EXPECT_FALSE(os::ReadAttributes(scratch.Path + "missing", attributes));
    EXPECT_FALSE(os::WriteAttributes(scratch.Path + "missing", os::AttributeHidden));
}

} // namespace
