// The machine test and the single-instance test of the entry procedure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/system.h"

constexpr uint64_t RequiredTotalMemory = 4089446400;     // 3900 MiB
constexpr uint64_t RequiredAvailableMemory = 2726297600; // 2600 MiB
constexpr const char* SystemCheckTitle = "System";
constexpr const char* SlowCpuText = "Slow system #B (CPU count)";
constexpr const char* SlowMemoryText = "Slow system #C (memory status)";

struct SystemFigures {
    os::ProcessorCounts (*ReadProcessors)();
    os::MemoryStatus (*ReadMemory)(); // read only when the processor test passes
};

// Null when the machine passes, else the text of the message.
const char* SystemRequirementsFailure(const SystemFigures& figures);
// Shows the "System" box (error icon, system-modal) and answers false when the machine fails.
bool SystemRequirementsMet(const SystemFigures& figures);
// On the machine itself; returns only when it passes, else shows the box and shuts down.
void CheckSystemRequirements();

// Test builds carry this in their executable name, so that they count themselves.
constexpr const char* TestBuildMarker = "tdr-test-build";

// The player's name among the desktop's media services: a second start reaches the first
// copy through it.
constexpr const char* MediaServiceName = "TindorLight";

bool IsPlayerProcessName(const std::string& name);

struct InstanceDecision {
    bool Continues;  // exactly one player of this user runs: this process
    int64_t OtherId; // another player of this user found in the walk, or 0
};
// Counts the player processes of this process's user, up to 2 (the walk stops above 1);
// other users' players do not count. A snapshot that was not taken counts none.
InstanceDecision DecideSingleInstance(bool snapshotTaken,
                                      const std::vector<os::ProcessEntry>& processes, int64_t self);
// Returns only when exactly one player process of this user runs. Otherwise shuts down
// without a message, after handing this start's files to the other copy and raising it.
void CheckSingleInstance();
