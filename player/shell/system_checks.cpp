#include "player/shell/system_checks.h"

#include "platform/gui/gui.h"
#include "player/shell/shutdown.h"

const char* SystemRequirementsFailure(const SystemFigures& figures) {
    const os::ProcessorCounts processors = figures.ReadProcessors();
    if (processors.System < 2 || processors.Process < 1) return SlowCpuText;
    const os::MemoryStatus memory = figures.ReadMemory();
    if (memory.Total < RequiredTotalMemory || memory.Available < RequiredAvailableMemory) {
        return SlowMemoryText;
    }
    return nullptr;
}

bool SystemRequirementsMet(const SystemFigures& figures) {
    const char* failure = SystemRequirementsFailure(figures);
    if (failure == nullptr) return true;
    gui::ShowMessageBox(SystemCheckTitle, failure, gui::MessageIconError | gui::MessageSystemModal);
    return false;
}

void CheckSystemRequirements() {
    if (!SystemRequirementsMet({os::ReadProcessorCounts, os::ReadMemoryStatus})) Shutdown();
}

bool IsPlayerProcessName(const std::string& name) {
    const std::string suffix = os::ExecutableSuffix;
    for (const char* product : {"Tindor", "Tindor light", "Tindor-lp-light"}) {
        if (name == product + suffix) return true;
    }
    return name.find(TestBuildMarker) != std::string::npos;
}

int CountPlayerProcesses(const std::vector<std::string>& names) {
    int count = 0;
    for (const std::string& name : names) {
        if (IsPlayerProcessName(name) && ++count > 1) break;
    }
    return count;
}

bool SingleInstanceFrom(bool snapshotTaken, const std::vector<std::string>& names) {
    return snapshotTaken && CountPlayerProcesses(names) == 1;
}

void CheckSingleInstance() {
    std::vector<std::string> names;
    const bool taken = os::ListProcessNames(names);
    if (!SingleInstanceFrom(taken, names)) Shutdown();
}
