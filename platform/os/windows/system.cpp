// Processors, physical memory, the process list and the program's arguments.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <tlhelp32.h>

#include "platform/os/system.h"
#include "platform/os/windows/support.h"
#include <bit>
#include <memory>

namespace os {

const char* const ExecutableSuffix = ".exe";

// Counts processors across all groups for the system and from the affinity mask for this process,
// so a mask of 0xF0 gives 4. When either query fails, both counts are 1 and callers never see
// zero.
ProcessorCounts ReadProcessorCounts() {
    const int system = int(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
    DWORD_PTR mine = 0, all = 0;
    if (system < 1 || !GetProcessAffinityMask(GetCurrentProcess(), &mine, &all)) return {1, 1};
    const int process = std::popcount(uint64_t(mine));
    // The mask is zero when the process has threads in several processor groups; that too counts
    // as one.
    return {system, process > 0 ? process : 1};
}

MemoryStatus ReadMemoryStatus() {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is set beforehand.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return {0, 0};
    return {status.ullTotalPhys, status.ullAvailPhys};
}

namespace {

// The user a process's token runs as; empty when it cannot be read.
std::unique_ptr<char[]> TokenUser(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    // This first call only asks for the size, since the SID that follows TOKEN_USER varies in
    // length. The Sid pointer leads into the same buffer, so the buffer must outlive its use.
    GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> user;
    if (size > 0) {
        user.reset(new char[size]);
        if (!GetTokenInformation(token, ::TokenUser, user.get(), size, &size)) user.reset();
    }
    CloseHandle(token);
    return user;
}

// An unreadable user on either side is no match, not even with another unreadable one.
bool SameSid(const std::unique_ptr<char[]>& a, const std::unique_ptr<char[]>& b) {
    return a && b &&
           EqualSid(reinterpret_cast<TOKEN_USER*>(a.get())->User.Sid,
                    reinterpret_cast<TOKEN_USER*>(b.get())->User.Sid);
}

bool RunsAs(DWORD id, const std::unique_ptr<char[]>& user) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) return false; // not ours to look into
    const bool same = SameSid(TokenUser(process), user);
    CloseHandle(process);
    return same;
}

} // namespace

bool ListProcesses(std::vector<ProcessEntry>& processes) {
    processes.clear();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    // Read once for the whole list; if it fails, every entry is marked as not ours.
    const std::unique_ptr<char[]> me = TokenUser(GetCurrentProcess());
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        std::string name =
            detail::ForwardSlashes(detail::Utf8(entry.szExeFile, wcslen(entry.szExeFile)));
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
        name = name.substr(name.rfind('/') + 1);
        processes.push_back({name, int64_t(entry.th32ProcessID), RunsAs(entry.th32ProcessID, me)});
    }
    CloseHandle(snapshot);
    return true;
}

int64_t CurrentProcessId() {
    return int64_t(GetCurrentProcessId());
}

std::vector<std::string> ProgramArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) return arguments;
    for (int i = 1; i < count; i++) // after the program's own name
        arguments.push_back(detail::Utf8(list[i], wcslen(list[i])));
    // The list and its strings are one allocation, so this single call frees both.
    LocalFree(list);
    return arguments;
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty()) return path;
    const std::wstring wide = detail::Wide(path);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    // The first call's size counts the terminating null, the second's length does not: "C:\a"
    // gives 5, then 4. A length of size or more means the path grew between the calls, and the
    // path is returned as given.
    const DWORD length = size > 0 ? GetFullPathNameW(wide.c_str(), size, full.data(), nullptr) : 0;
    full.resize(length > 0 && length < size ? length : 0);
    return detail::ForwardSlashes(full.empty() ? path : detail::Utf8(full));
}

// Relative arguments resolve against the current directory at the time of the call.
std::vector<std::string> GivenFiles() {
    std::vector<std::string> files;
    for (const std::string& argument : ProgramArguments())
        if (!argument.empty()) files.push_back(AbsolutePath(argument));
    return files;
}

} // namespace os
