/*
 * Checks the process list, processor counts, memory status and path joining of the os layer
 * against what the system itself reports. The process tests copy a program into a ScratchFolder
 * under a chosen file name, start it, look for it in os::ListProcesses, then end it before the
 * folder goes. Windows starts a copy of this test program; Linux starts a copy of sleep or a bare
 * fork. The path test at the end is shared by both systems.
 */
#include "platform/os/folders.h"
#include "platform/os/system.h"
#include "platform/os/threads.h"
#include "tests/platform/os/scratch_folder.h"
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#ifdef _WIN32
#include "platform/os/windows/support.h"
#include <windows.h>

// Under Wine every process runs as the one user: another user's process, and so SameUser
// false, is shown on Linux only.
namespace {

// What a copy of this program runs when started as another program.
TEST(ProcessList, DISABLED_SleepsAWhile) {
    // Long enough to outlast the parent's look at the process list; the parent ends the copy
    // sooner.
    os::Sleep(30000);
}

TEST(ProcessList, HoldsAChildStartedAsTindorLightOfTheSameUser) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path.empty());
    const std::string copy = scratch.Path + "Tindor light.exe";
    // TRUE makes the copy fail if the target already exists.
    ASSERT_TRUE(CopyFileW(os::detail::Wide(os::ExecutablePath()).c_str(),
                          os::detail::Wide(copy).c_str(), TRUE));
    // The path holds a space, so it is quoted; without quotes CreateProcessW, given no separate
    // program name, would have to guess where the path ends. The first flag is needed because
    // gtest skips DISABLED_ tests even when the filter names them.
    std::wstring command = L"\"" + os::detail::Wide(copy) +
                           L"\" --gtest_also_run_disabled_tests"
                           L" --gtest_filter=ProcessList.DISABLED_SleepsAWhile";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    // CreateProcessW may write into the command line, hence the modifiable buffer.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &start, &child));
    bool seenChild = false, seenSelf = false;
    std::vector<os::ProcessEntry> processes;
    ASSERT_TRUE(os::ListProcesses(processes));
    for (const os::ProcessEntry& p : processes) {
        // Matched by id, as another process could carry the same name.
        if (p.Id == int64_t(child.dwProcessId)) {
            EXPECT_EQ(p.Name, "Tindor light.exe");
            EXPECT_TRUE(p.SameUser);
            seenChild = true;
        }
        if (p.Id == os::CurrentProcessId()) {
            EXPECT_EQ(p.Name, "os_system_test.exe");
            EXPECT_TRUE(p.SameUser);
            seenSelf = true;
        }
    }
    EXPECT_TRUE(seenChild);
    EXPECT_TRUE(seenSelf);
    TerminateProcess(child.hProcess, 0);
    // TerminateProcess only starts the ending. Windows won't delete the file of a running program,
    // so the wait must come before the scratch folder is removed.
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(std::string(os::ExecutableSuffix), ".exe");
}

TEST(Processors, CountTheSystemAndThisProcess) {
    const os::ProcessorCounts counts = os::ReadProcessorCounts();
    EXPECT_GE(counts.Process, 1);
    EXPECT_LE(counts.Process, counts.System);
    // A process held to one processor counts one.
    DWORD_PTR mine = 0, all = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &mine, &all));
    // Keeps only the lowest set bit: for a mask of 1100, mine - 1 is 1011, and the result is 0100.
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), mine & ~(mine - 1)));
    const os::ProcessorCounts held = os::ReadProcessorCounts();
    // Put back before the checks, so that later tests have all their processors even if one fails.
    SetProcessAffinityMask(GetCurrentProcess(), mine);
    EXPECT_EQ(held.Process, 1);
    EXPECT_EQ(held.System, counts.System);
}

TEST(Memory, StatusIsThePhysicalMemory) {
    const os::MemoryStatus status = os::ReadMemoryStatus();
    EXPECT_GT(status.Total, 64u * 1024 * 1024);
    EXPECT_GT(status.Available, 0u);
    EXPECT_LE(status.Available, status.Total);
}

} // namespace
#else
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The listed processes by name; false when no snapshot was taken.
bool ListProcessNames(std::vector<std::string>& names) {
    std::vector<os::ProcessEntry> processes;
    names.clear();
    // The names are already cleared, so a failed snapshot leaves the list empty rather than stale.
    if (!os::ListProcesses(processes)) return false;
    for (const os::ProcessEntry& process : processes)
        names.push_back(process.Name);
    return true;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Starts a copy of sleep under the given file name; the caller kills it.
pid_t StartNamedProcess(const std::string& path) {
    std::filesystem::copy_file("/bin/sleep", path);
    pid_t child = fork();
    if (child == 0) {
        // The path is passed twice, as the file to run and as argv[0]; 30 is the seconds to sleep.
        execl(path.c_str(), path.c_str(), "30", static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit keeps the child from going on as a second test run.
        _exit(127);
    }
    return child;
}

// Kills and also reaps the child, so that no zombie stays behind for later tests.
void Stop(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// After exec the process shows its new name; give it a moment.
bool Listed(const std::string& name) {
    std::vector<std::string> names;
    for (int attempt = 0; attempt < 1000; attempt++) { // up to 10 s on a busy machine
        if (ListProcessNames(names) && Contains(names, name)) return true;
        usleep(10000);
    }
    return false;
}

TEST(ProcessList, HoldsAChildStartedAsTindorLight) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path.empty());
    pid_t child = StartNamedProcess(scratch.Path + "Tindor light");
    ASSERT_GT(child, 0);
    EXPECT_TRUE(Listed("Tindor light"));
    std::vector<std::string> names;
    ASSERT_TRUE(ListProcessNames(names));
    EXPECT_TRUE(Contains(names, "os_system_test")); // this process, by its file name
    Stop(child);
    EXPECT_EQ(std::string(os::ExecutableSuffix), "");
}

TEST(ProcessList, TellsThisUsersProcessesFromOthers) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path.empty());
    const std::string path = scratch.Path + "Tindor light";
    std::filesystem::copy_file("/bin/sleep", path);
    // Must come before the fork: the child, once it is nobody, has to pass through this folder to
    // reach the program.
    std::filesystem::permissions(scratch.Path, std::filesystem::perms(0755)); // for nobody
    pid_t other = fork();
    if (other == 0) {
        // Another user (nobody) runs the same program; needs root to change users.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        execl(path.c_str(), path.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(other, 0);
    // Without root the child leaves with 126 by itself; it is still reaped here before the skip.
    if (getuid() != 0) {
        Stop(other);
        GTEST_SKIP() << "changing users needs root";
    }
    bool seen = false;
    for (int attempt = 0; attempt < 1000 && !seen; attempt++) {
        std::vector<os::ProcessEntry> processes;
        ASSERT_TRUE(os::ListProcesses(processes));
        for (const os::ProcessEntry& p : processes) {
            if (p.Id == os::CurrentProcessId()) {
                EXPECT_TRUE(p.SameUser) << p.Name;
            }
            // Until exec the child is still a copy of this test, at first under the same user. Its
            // new name shows that the change of user is done, so only then is SameUser checked.
            if (p.Id == other && p.Name == "Tindor light") {
                EXPECT_FALSE(p.SameUser);
                seen = true;
            }
        }
        if (!seen) usleep(10000);
    }
    EXPECT_TRUE(seen);
    Stop(other);
}

TEST(ProcessList, NamesARunningProcessWhoseFileIsDeletedWithoutTheMark) {
    ScratchFolder scratch;
    std::string path = scratch.Path + "Tindor-lp-light";
    pid_t child = StartNamedProcess(path);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(Listed("Tindor-lp-light"));
    // Linux adds " (deleted)" to the target of /proc/<pid>/exe once the file is gone; the listed
    // name must not carry it.
    std::filesystem::remove(path);
    std::vector<std::string> names;
    ASSERT_TRUE(ListProcessNames(names));
    EXPECT_TRUE(Contains(names, "Tindor-lp-light"));
    EXPECT_FALSE(Contains(names, "Tindor-lp-light (deleted)"));
    Stop(child);
}

TEST(ProcessList, LeavesOutAnExitedProcessNotYetReaped) {
    const std::string name = "Tindor-zombie";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Linux keeps at most 15 characters of this name; these 13 fit, so the comparison with
        // comm below sees the whole name.
        prctl(PR_SET_NAME, name.c_str());
        _exit(0);
    }
    // Wait until it has exited, but leave it unreaped.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    std::vector<std::string> names;
    ASSERT_TRUE(ListProcessNames(names));
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string shown;
    std::getline(comm, shown);
    EXPECT_EQ(shown, name); // the zombie still shows its name
    // As comm was still readable, the process is missing from the list because it was left out,
    // not because it was gone.
    EXPECT_FALSE(Contains(names, name));
    waitpid(child, nullptr, 0);
}

TEST(Processors, CountTheSystemAndThisProcess) {
    os::ProcessorCounts counts = os::ReadProcessorCounts();
    EXPECT_EQ(counts.System, int(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GE(counts.Process, 1);
    EXPECT_LE(counts.Process, counts.System);
    // A process held to one processor counts one.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The affinity is changed in a child so that this process keeps its own. Failed
        // expectations there would not reach the parent, so the exit code tells: 0 for right
        // counts, 1 for wrong ones, 2 when the affinity was refused.
        cpu_set_t one;
        CPU_ZERO(&one);
        // The processor it runs on now is one it may use.
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(2);
        os::ProcessorCounts held = os::ReadProcessorCounts();
        _exit(held.Process == 1 && held.System == counts.System ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Memory, StatusIsThePhysicalMemory) {
    os::MemoryStatus status = os::ReadMemoryStatus();
    struct sysinfo info;
    ASSERT_EQ(sysinfo(&info), 0);
    // totalram counts units of mem_unit bytes.
    uint64_t total = uint64_t(info.totalram) * info.mem_unit;
    // Allows 1 % below and 1 MiB above: for 8000 MiB, more than 7920 and up to 8001.
    EXPECT_GT(status.Total, total - total / 100);
    EXPECT_LE(status.Total, total + 1024 * 1024);
    EXPECT_GT(status.Available, 0u);
    EXPECT_LE(status.Available, status.Total);
}

} // namespace
#endif

namespace {

// A relative path is joined to the current folder; an absolute one and "" stay as they are.
TEST(Paths, AbsolutePathJoinsTheCurrentFolder) {
    // The generic form has forward slashes on Windows too; the UTF-8 bytes are then copied
    // unchanged into a plain string.
    const std::u8string here = std::filesystem::current_path().generic_u8string();
    std::string folder(here.begin(), here.end());
    // A root folder already ends in a slash; a second one would spoil the comparison.
    if (folder.back() != '/') folder += '/';
    // Spaces, a subfolder and characters outside ASCII must come through unchanged; no such file
    // needs to exist.
    const std::string name = "a b/\u00E9t\u00E9 \u266B.flac";
    EXPECT_EQ(os::AbsolutePath(name), folder + name);
    const std::string absolute = os::ExecutableFolder() + name;
    EXPECT_EQ(os::AbsolutePath(absolute), absolute);
    EXPECT_EQ(os::AbsolutePath(""), "");
}

} // namespace
