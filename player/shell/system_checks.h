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

bool IsPlayerProcessName(const std::string& name);
// Player processes among names, counted up to 2 (the walk stops above 1).
int CountPlayerProcesses(const std::vector<std::string>& names);
// Exactly one player (this process) in a snapshot that could be taken.
bool SingleInstanceFrom(bool snapshotTaken, const std::vector<std::string>& names);
// Returns only when exactly one player process runs; otherwise shuts down without a message.
void CheckSingleInstance();
