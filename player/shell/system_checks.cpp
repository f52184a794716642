/*
 * Two gates for start-up: each Check function returns when the player may go on and otherwise ends
 * in Shutdown. The decisions are kept apart from the machine: they work on reader functions or a
 * process list passed in, and the Check functions supply the real ones. The machine gate explains
 * a failure in a message box, while the instance gate passes its files to the other copy silently.
 */
#include "player/shell/system_checks.h"

#include "platform/gui/gui.h"
#include "platform/gui/media_controls.h"
#include "player/shell/shutdown.h"

const char* SystemRequirementsFailure(const SystemFigures& figures) {
    const os::ProcessorCounts processors = figures.ReadProcessors();
    // System 2 with Process 1 still passes; System 1 fails whatever Process holds.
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
        // The whole name must match here, suffix included, whereas the test marker below may stand
        // anywhere in the name.
        if (name == product + suffix) return true;
    }
    return name.find(TestBuildMarker) != std::string::npos;
}

InstanceDecision DecideSingleInstance(bool snapshotTaken,
                                      const std::vector<os::ProcessEntry>& processes,
                                      int64_t self) {
    if (!snapshotTaken) return {false, 0};
    int count = 0;
    int64_t other = 0;
    for (const os::ProcessEntry& process : processes) {
        if (!process.SameUser || !IsPlayerProcessName(process.Name)) continue;
        // Taken before the count can end the walk: in the order self, other, the second match
        // stops the loop and is also the copy to hand over to.
        if (process.Id != self && other == 0) other = process.Id;
        if (++count > 1) break;
    }
    return {count == 1, other};
}

void CheckSingleInstance() {
    std::vector<os::ProcessEntry> processes;
    const bool taken = os::ListProcesses(processes);
    const InstanceDecision decision =
        DecideSingleInstance(taken, processes, os::CurrentProcessId());
    if (decision.Continues) return;
    // A copy that is still starting offers its media service only once its main window shows.
    if (decision.OtherId != 0)
        gui::HandToRunningCopy(MediaServiceName, decision.OtherId, os::GivenFiles(), 5000);
    // Reached with OtherId 0 as well, for instance when no snapshot was taken; then nothing is
    // handed over.
    Shutdown();
}
