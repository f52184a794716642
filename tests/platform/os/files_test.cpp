/*
 * Exercises the os layer's file calls on real files in scratch folders: sizes, reading and
 * seeking, opening by kind of file, and the two ways of putting a new file in an old one's place.
 * CreateNewFile must leave users of the old file unharmed, and ReplaceFileSafely must leave either
 * the whole new content or the old one, without temporaries. Tests that need a process dying,
 * mapping a file or hitting a limit start a child and judge it by its exit code. WriteText,
 * ReadText and Names set up and inspect the folders.
 */
#include "platform/os/files.h"
#include "platform/os/system.h"
#include "tests/platform/os/scratch_folder.h"
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#ifdef _WIN32
#include "platform/os/windows/support.h"
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// A failed assertion here returns from this helper only; the calling test goes on and is marked as
// failed. A file already at the path is replaced, which the CreateNewFile tests rely on.
void WriteText(const std::string& path, const std::string& text) {
    os::FileHandle file = os::CreateNewFile(path);
    ASSERT_NE(file, os::InvalidFile) << path;
    ASSERT_TRUE(os::WriteAll(file, text.data(), text.size()));
    os::CloseFile(file);
}

std::string ReadText(const std::string& path) {
    os::FileHandle file = os::OpenFileForReading(path);
    // A marker instead of an empty string, so that a file that does not open is not taken for an
    // empty one.
    if (file == os::InvalidFile) return "<unreadable>";
    std::string text;
    char buffer[4096];
    int64_t got;
    // Ends at 0, the end of the file, and at a negative result too: after an error the text read
    // so far is returned.
    while ((got = os::ReadFile(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(got));
    os::CloseFile(file);
    return text;
}

// The directory iterator gives names in no fixed order, so a caller expecting more than one must
// sort them.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(Files, SizeTellsMissingFilesAndFoldersApart) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path.empty());
    WriteText(scratch.Path + "empty", "");
    WriteText(scratch.Path + "five", "12345");
    ASSERT_TRUE(std::filesystem::create_directory(scratch.Path + "folder"));
    struct {
        const char* Name;
        int64_t Size;
    } cases[] = {{"missing", os::FileMissing},
                 {"folder", os::FileIsFolder},
                 {"empty", 0},
                 {"five", 5},
#ifndef _WIN32
                 {"link", os::FileIsFolder}
#endif
    };
#ifndef _WIN32
    // The target is relative to the link's own folder. The size is asked of what the link leads
    // to, so it answers as a folder.
    ASSERT_EQ(symlink("folder", (scratch.Path + "link").c_str()), 0);
#endif
    for (const auto& c : cases)
        EXPECT_EQ(os::FileSize(scratch.Path + c.Name), c.Size) << c.Name;
    // Both markers are negative, so neither can be mistaken for a size, not even the 0 of an empty
    // file.
    EXPECT_EQ(os::FileMissing, -1);
    EXPECT_EQ(os::FileIsFolder, -2);
}

TEST(Files, ReadWriteSeekTellAndEnd) {
    ScratchFolder scratch;
    std::string path = scratch.Path + "data";
    // The pattern repeats every 256 bytes, and 1000 is no multiple of that: byte 1000 is 7000 mod
    // 256 = 88 where byte 0 is 0, so a seek that did nothing would show in the comparison below.
    std::vector<char> data(300000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = char(i * 7);
    os::FileHandle file = os::CreateNewFile(path);
    ASSERT_NE(file, os::InvalidFile);
    ASSERT_TRUE(os::WriteAll(file, data.data(), data.size()));
    os::CloseFile(file);

    file = os::OpenFileForReading(path);
    ASSERT_NE(file, os::InvalidFile);
    EXPECT_FALSE(os::AtEndOfFile(file));
    // Ten bytes more than the file holds, so the read asks for 300010 and must stop at 300000 by
    // itself.
    std::vector<char> back(data.size() + 10);
    EXPECT_EQ(os::ReadFile(file, back.data(), back.size()), int64_t(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_TRUE(os::AtEndOfFile(file));
    EXPECT_EQ(os::ReadFile(file, back.data(), 1), 0);
    ASSERT_TRUE(os::SeekFile(file, 1000));
    EXPECT_EQ(os::TellFile(file), 1000);
    EXPECT_EQ(os::ReadFile(file, back.data(), 4), 4);
    EXPECT_EQ(std::memcmp(back.data(), data.data() + 1000, 4), 0);
    EXPECT_EQ(os::TellFile(file), 1004);
    // A position before the start is refused.
    EXPECT_FALSE(os::SeekFile(file, -1));
    os::CloseFile(file);

    EXPECT_EQ(os::OpenFileForReading(scratch.Path + "missing"), os::InvalidFile);
    EXPECT_EQ(os::OpenFileForReading(scratch.Path), os::InvalidFile); // a folder
}

TEST(Files, OpenForWritingTruncatesOnlyAnExistingFile) {
    ScratchFolder scratch;
    std::string path = scratch.Path + "settings";
    WriteText(path, "a longer old content");
    os::FileHandle file = os::OpenFileForWriting(path);
    ASSERT_NE(file, os::InvalidFile);
    // Shorter than the old text on purpose: without truncation the file would read "newonger old
    // content".
    ASSERT_TRUE(os::WriteAll(file, "new", 3));
    os::CloseFile(file);
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_EQ(os::OpenFileForWriting(scratch.Path + "missing"), os::InvalidFile);
    // The failed open must not have created the file.
    EXPECT_EQ(os::FileSize(scratch.Path + "missing"), os::FileMissing);
}

TEST(Files, OnlyRegularFilesOpenAsRegularAndAFifoDoesNotBlock) {
    ScratchFolder scratch;
    WriteText(scratch.Path + "five", "12345");
    ASSERT_TRUE(std::filesystem::create_directory(scratch.Path + "folder"));
    struct Case {
        std::string Path;
        bool Regular;
    };
    std::vector<Case> cases = {{scratch.Path + "five", true},
                               {scratch.Path + "folder", false},
                               {scratch.Path + "missing", false}};
#ifdef _WIN32
    // A named pipe with no client yet and a device are refused at once.
    const std::string pipe = "//./pipe/tindor-os-test-" + std::to_string(os::CurrentProcessId());
    HANDLE server = CreateNamedPipeW(os::detail::Wide(pipe).c_str(), PIPE_ACCESS_OUTBOUND,
                                     PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    cases.push_back({pipe, false});
    cases.push_back({"NUL", false});
#else
    ASSERT_EQ(symlink("five", (scratch.Path + "link").c_str()), 0);
    // Nothing ever opens this fifo for writing, so an ordinary blocking open for reading would
    // wait forever and hang the test.
    ASSERT_EQ(mkfifo((scratch.Path + "fifo").c_str(), 0600), 0);
    cases.push_back({scratch.Path + "link", true});
    cases.push_back({scratch.Path + "fifo", false});
    cases.push_back({"/dev/zero", false});
#endif
    // IsRegularFile and OpenRegularFileForReading must agree on each path; only the regular ones
    // go on to be read.
    for (const auto& c : cases) {
        EXPECT_EQ(os::IsRegularFile(c.Path), c.Regular) << c.Path;
        os::FileHandle file = os::OpenRegularFileForReading(c.Path);
        EXPECT_EQ(file != os::InvalidFile, c.Regular) << c.Path;
        if (file == os::InvalidFile) continue;
        // The descriptor reads as a blocking one would: the whole file.
        char buffer[8];
        EXPECT_EQ(os::ReadFile(file, buffer, sizeof buffer), 5);
        os::CloseFile(file);
    }
#ifdef _WIN32
    // Kept open until after the loop, since the pipe's name exists only as long as its server
    // handle does.
    CloseHandle(server);
#endif
}

#ifdef _WIN32
// Windows does not delete a file a process has mapped as a library, but lets it be renamed:
// the new file takes its place, the library loaded from the old one goes on working.
TEST(Files, CreateNewFileReplacesALoadedLibrary) {
    ScratchFolder scratch;
    const std::string path = scratch.Path + "library.dll";
    const std::string original = std::string(TINDOR_LIB_DIR) + "os_attach_accepts.so";
    // A copy is loaded, as the test replaces the file and the built library must stay as it is for
    // other tests.
    ASSERT_TRUE(
        CopyFileW(os::detail::Wide(original).c_str(), os::detail::Wide(path).c_str(), TRUE));
    std::wstring wide = os::detail::Wide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    HMODULE library = LoadLibraryW(wide.c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_FALSE(DeleteFileW(wide.c_str())); // as Windows keeps a loaded library

    WriteText(path, "replacement");
    EXPECT_EQ(ReadText(path), "replacement");
    auto* count = reinterpret_cast<int (*)()>(
        reinterpret_cast<void*>(GetProcAddress(library, "AttachCount")));
    ASSERT_NE(count, nullptr);
    // The library came in through LoadLibraryW, not os::OpenLibrary, so its attach function was
    // not called and the count is 0. That the call works at all shows the old code is still
    // mapped.
    EXPECT_EQ(count(), 0);
    FreeLibrary(library);
}
#else
TEST(Files, CreateNewFileLeavesAProcessThatMapsTheOldFileUnharmed) {
    ScratchFolder scratch;
    std::string path = scratch.Path + "library.dll";
    // Several pages long, while the replacement fits in one. Had the old file been shortened in
    // place, reading the pages past its new end would kill the child with SIGBUS.
    const std::string old(64 * 1024, 'o');
    WriteText(path, old);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    // Two pipes keep the order: the child writes to ready once it has mapped the old file, and the
    // parent writes to go once the new file is in place. Without them the child might map the new
    // file or compare too early.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Maps the file as a loader would, waits for the replacement, then reads every page.
        int fd = open(path.c_str(), O_RDONLY);
        void* map = mmap(nullptr, old.size(), PROT_READ, MAP_SHARED, fd, 0);
        char c = map == MAP_FAILED ? 'x' : 'm';
        // Exit code 2 stands for a failed mapping or pipe, 1 for changed bytes and 0 for an intact
        // mapping. _exit leaves without running the exit handlers and flushing the buffers
        // inherited from the test program.
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1 || map == MAP_FAILED) _exit(2);
        _exit(std::memcmp(map, old.data(), old.size()) == 0 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'm');

    WriteText(path, "replacement, shorter than the old file");
    ASSERT_EQ(write(go[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the mapping process died, signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the mapping process saw changed bytes";
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);

    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The child still held the old inode while the new file was made, so its number could not be
    // reused: a different number proves a new file.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadText(path), "replacement, shorter than the old file");
}
#endif

TEST(Files, CreateNewFileFailsWhereNoFileCanBeMade) {
    ScratchFolder scratch;
    ASSERT_TRUE(std::filesystem::create_directory(scratch.Path + "folder"));
    // A folder in the way is an error, not something to replace, and it must still be there
    // afterwards.
    EXPECT_EQ(os::CreateNewFile(scratch.Path + "folder"), os::InvalidFile);
    EXPECT_TRUE(std::filesystem::is_directory(scratch.Path + "folder"));
    EXPECT_EQ(os::CreateNewFile(scratch.Path + "no/such/folder/file"), os::InvalidFile);
}

TEST(SafeReplace, WritesTheWholeNewFileAndLeavesNoTemporary) {
    ScratchFolder scratch;
    std::string path = scratch.Path + "lp.is";
    ASSERT_TRUE(os::ReplaceFileSafely(path, "first", 5)); // no file before
    EXPECT_EQ(ReadText(path), "first");
#ifdef _WIN32
    ASSERT_TRUE(os::WriteAttributes(path, os::AttributeHidden));
    ASSERT_TRUE(os::ReplaceFileSafely(path, "second one", 10));
    EXPECT_EQ(ReadText(path), "second one");
    uint32_t attributes = 0;
    ASSERT_TRUE(os::ReadAttributes(path, attributes));
    EXPECT_EQ(attributes, os::AttributeHidden); // attributes survive the replacement
#else
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(os::ReplaceFileSafely(path, "second one", 10));
    EXPECT_EQ(ReadText(path), "second one");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(status.st_mode & 0777, 0640u); // permissions survive the replacement
#endif
    // The file alone in the folder shows that neither replacement left its temporary behind.
    EXPECT_EQ(Names(scratch.Path), std::vector<std::string>{"lp.is"});
    EXPECT_FALSE(os::ReplaceFileSafely(scratch.Path + "missing/lp.is", "x", 1));
}

// The id of a process that has ended.
int64_t EndedProcess() {
#ifdef _WIN32
    // This test program again, listing its tests only.
    std::wstring command = L"\"" + os::detail::Wide(std::string(TINDOR_BIN_DIR)) +
                           L"os_files_test.exe\" --gtest_list_tests";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &start, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess); // its id is free from now on, but not soon taken again
    return int64_t(process.dwProcessId);
#else
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    // Waiting also reaps the child. Until then it would stay as a zombie, whose id still counts as
    // a process.
    if (ended < 0 || waitpid(ended, nullptr, 0) != ended) return -1;
    return ended;
#endif
}

TEST(SafeReplace, RemovesTemporariesLeftByWritersThatNoLongerRun) {
    ScratchFolder scratch;
    const int64_t ended = EndedProcess();
    ASSERT_GT(ended, 0);
    const std::string gone = std::to_string(ended),
                      running = std::to_string(os::CurrentProcessId());
    // Temporaries are named .lp.is.<process id>.<number>.tmp. Each name here breaks one condition
    // for removal: a living process, another file, no number, a letter before the id, no leading
    // dot.
    const std::vector<std::string> kept = {
        ".lp.is." + running + ".7.tmp", // a writer that still runs
        ".other." + gone + ".1.tmp",    // another file's temporary
        ".lp.is." + gone + ".tmp",      // not of the temporaries' form
        ".lp.is.x" + gone + ".1.tmp",   "lp.is." + gone + ".1.tmp",
    };
    for (const std::string& name : kept)
        WriteText(scratch.Path + name, "kept");
    // Leftovers of the ended process, with a number of one digit and of two; both must go when
    // lp.is is next replaced.
    WriteText(scratch.Path + ".lp.is." + gone + ".0.tmp", "half a libr");
    WriteText(scratch.Path + ".lp.is." + gone + ".12.tmp", "half a libr");
    ASSERT_TRUE(os::ReplaceFileSafely(scratch.Path + "lp.is", "whole", 5));
    std::vector<std::string> expected = kept;
    expected.push_back("lp.is");
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names = Names(scratch.Path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
}

#ifndef _WIN32 // a file-size limit stands for a full disk
TEST(SafeReplace, LeavesTheOldFileIntactWhenWritingFails) {
    ScratchFolder scratch;
    std::string path = scratch.Path + "lp.is";
    const std::string old = "the old settings";
    WriteText(path, old);
    // A file-size limit makes the write fail even for root; it applies to the child alone.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal's default action would kill the child at the limit; ignored, it lets the
        // write fail with an error that ReplaceFileSafely can report.
        signal(SIGXFSZ, SIG_IGN);
        // 100 bytes against the 4096 to be written, so the write cannot finish.
        rlimit limit{100, 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        std::string large(4096, 'n');
        // 0 means that the failure was reported, 1 that it passed for success; 3 above means that
        // the limit could not be set.
        _exit(os::ReplaceFileSafely(path, large.data(), large.size()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
    EXPECT_EQ(ReadText(path), old);
    // The half-written temporary is removed after a failure too, not only after a success.
    EXPECT_EQ(Names(scratch.Path), std::vector<std::string>{"lp.is"});
}

#endif

} // namespace
