// Processor and memory status of the machine, and the running processes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct ProcessorCounts {
    int System;  // processors available to the system
    int Process; // processors this process may run on
};
// Both counts are 1 when they cannot be read.
ProcessorCounts ReadProcessorCounts();

struct MemoryStatus {
    uint64_t Total;     // physical memory, bytes
    uint64_t Available; // physical memory available, bytes
};
// Both figures are 0 when the status cannot be read.
MemoryStatus ReadMemoryStatus();

struct ProcessEntry {
    std::string Name; // executable base name
    int64_t Id;
    bool SameUser; // runs as this process's real user
};
// All running processes of every user, in snapshot order. False when no snapshot can be taken.
bool ListProcesses(std::vector<ProcessEntry>& processes);
int64_t CurrentProcessId();

// The program's arguments after its own name, in UTF-8, as the system handed them over.
std::vector<std::string> ProgramArguments();
// The files the program was started with (its arguments, as a desktop or a shell hands them
// over), made absolute against the folder it was started in, in order.
std::vector<std::string> GivenFiles();
// A path made absolute against the current folder (on Windows in the system's own way, which
// also takes "." and ".." out; "/" between names, as this layer hands paths out).
std::string AbsolutePath(const std::string& path);

// The platform's suffix of executable file names ("" here, ".exe" on Windows).
extern const char* const ExecutableSuffix;

} // namespace os
