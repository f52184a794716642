// Processors, physical memory and the process list.
#include "platform/os/system.h"
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace os {

const char* const ExecutableSuffix = "";

ProcessorCounts ReadProcessorCounts() {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online < 1) return {1, 1};
    // The affinity mask may be wider than the online count (offline or hot-plug processors).
    for (size_t processors = 1024; processors <= 1 << 20; processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) break;
        size_t size = CPU_ALLOC_SIZE(processors);
        int result = sched_getaffinity(0, size, set);
        int mine = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0) return {int(online), mine};
        if (errno != EINVAL) break;
    }
    return {1, 1};
}

MemoryStatus ReadMemoryStatus() {
    std::ifstream meminfo("/proc/meminfo");
    uint64_t total = 0, available = 0;
    bool haveTotal = false, haveAvailable = false;
    std::string key;
    uint64_t value;
    std::string unit;
    while (meminfo >> key >> value) {
        std::getline(meminfo, unit);
        if (key == "MemTotal:") total = value * 1024, haveTotal = true;
        if (key == "MemAvailable:") available = value * 1024, haveAvailable = true;
    }
    if (!haveTotal || !haveAvailable) return {0, 0};
    return {total, available};
}

namespace {

bool ReadExecutableName(const std::string& process, std::string& name) {
    char target[4096];
    ssize_t length = readlink((process + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0) return false;
    std::string path(target, size_t(length));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    name = path.substr(path.rfind('/') + 1);
    return !name.empty();
}

// A process that has exited but is not yet reaped (state Z, or X while it goes) is no
// running program; its executable link can no longer be read.
bool Exited(const std::string& process) {
    std::ifstream stat(process + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The command name in parentheses may itself hold ") ", so the state follows the last one.
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    char state = line[close + 2];
    return state == 'Z' || state == 'X' || state == 'x';
}

bool ReadCommandName(const std::string& process, std::string& name) {
    std::ifstream comm(process + "/comm");
    if (!std::getline(comm, name)) return false;
    return !name.empty();
}

// The real user id: "Uid:" lists real, effective, saved and file-system ids.
bool ReadRealUser(const std::string& process, uid_t& user) {
    std::ifstream status(process + "/status");
    std::string key;
    while (status >> key) {
        if (key == "Uid:") return bool(status >> user);
        std::getline(status, key);
    }
    return false;
}

} // namespace

bool ListProcesses(std::vector<ProcessEntry>& processes) {
    processes.clear();
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    const uid_t me = getuid();
    while (dirent* entry = readdir(proc)) {
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        std::string process = std::string("/proc/") + entry->d_name;
        std::string name;
        // Processes that end while the list is read are left out.
        if (!ReadExecutableName(process, name) &&
            (Exited(process) || !ReadCommandName(process, name)))
            continue;
        uid_t user = 0;
        if (!ReadRealUser(process, user)) continue; // it ended meanwhile
        processes.push_back({name, std::strtoll(entry->d_name, nullptr, 10), user == me});
    }
    closedir(proc);
    return true;
}

int64_t CurrentProcessId() {
    return getpid();
}

std::vector<std::string> ProgramArguments() {
    std::vector<std::string> arguments;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    std::getline(cmdline, argument, '\0'); // the program's own name
    while (std::getline(cmdline, argument, '\0'))
        arguments.push_back(argument);
    return arguments;
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char* here = getcwd(nullptr, 0);
    const std::string folder = here ? here : "";
    free(here);
    if (folder.empty()) return path;
    return folder + (folder.back() == '/' ? "" : "/") + path;
}

std::vector<std::string> GivenFiles() {
    std::vector<std::string> files;
    for (const std::string& argument : ProgramArguments())
        if (!argument.empty()) files.push_back(AbsolutePath(argument));
    return files;
}

} // namespace os
