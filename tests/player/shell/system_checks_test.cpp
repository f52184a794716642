/*
 * Tests two start-up decisions: whether the machine is strong enough, and whether another copy of
 * the player is already running. The requirement tests pass in a pair of reader functions which
 * answer from globals, so a test sets the globals, clears the memory flag where it checks it, and
 * then calls the check. One test uses the platform's own processor reader instead and makes the
 * system call beneath it fail through a replacement defined here. The instance tests need no such
 * globals: they build process lists by hand and look at the decision returned.
 */
#include <cerrno>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>

#include "platform/gui/headless/script.h"
#include "player/shell/system_checks.h"

// The processor masks cannot be read while this is set, as where the call is refused.
bool MasksUnreadable = false;

// A definition in the test program is found before the C library's at dynamic linking, so the
// platform reader's call arrives here. The signature and noexcept have to agree with the
// declaration in sched.h.
extern "C" int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) noexcept {
    if (MasksUnreadable) {
        errno = EPERM;
        return -1;
    }
    using Call = int (*)(pid_t, size_t, cpu_set_t*);
    // RTLD_NEXT looks past this definition to the library's; calling sched_getaffinity by name
    // would come back here without end. The static keeps the address after the first call that
    // gets this far.
    static const Call real = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "sched_getaffinity"));
    return real(pid, size, set);
}

namespace {

// Injected figures: what the two readers answer, and whether memory was asked for.
os::ProcessorCounts Processors;
os::MemoryStatus Memory;
// Set by ReadMemory and cleared by nothing but the tests, so each test that checks it has to reset
// it before its call.
bool MemoryRead;

os::ProcessorCounts ReadProcessors() {
    return Processors;
}
os::MemoryStatus ReadMemory() {
    MemoryRead = true;
    return Memory;
}

// One machine and the outcome expected of it. Processors are given as system count then process
// count, memory as total then available bytes.
struct MachineCase {
    const char* Label;
    os::ProcessorCounts Processors;
    os::MemoryStatus Memory;
    const char* Failure; // null: passes
    bool MemoryTested;
};

// The limits come from the code under test, so the rows below stay one byte either side of them if
// the requirements change.
constexpr uint64_t Total = RequiredTotalMemory;
constexpr uint64_t Available = RequiredAvailableMemory;

// Both memory limits are inclusive: exactly Total and Available pass, one byte less of either
// fails. Processors {2, 1} pass, while {1, 1} and {4, 0} fail although their memory is sufficient,
// and for those two the memory reader must not be called at all.
TEST(CheckSystemRequirements, FiguresDecide) {
    const MachineCase cases[] = {
        {"exact limits pass", {2, 1}, {Total, Available}, nullptr, true},
        {"large machine passes", {16, 16}, {Total * 8, Available * 8}, nullptr, true},
        {"one byte less total", {2, 2}, {Total - 1, Available * 2}, SlowMemoryText, true},
        {"one byte less available", {2, 2}, {Total * 2, Available - 1}, SlowMemoryText, true},
        {"limits are 64-bit",
         {2, 2},
         {Total + (uint64_t(1) << 32), Available - 1},
         SlowMemoryText,
         true},
        {"unreadable memory status", {2, 2}, {0, 0}, SlowMemoryText, true},
        {"one processor in the system", {1, 1}, {Total, Available}, SlowCpuText, false},
        {"no processor for the process", {4, 0}, {Total, Available}, SlowCpuText, false},
    };
    for (const MachineCase& c : cases) {
        SCOPED_TRACE(c.Label);
        Processors = c.Processors;
        Memory = c.Memory;
        MemoryRead = false;
        const char* failure = SystemRequirementsFailure({ReadProcessors, ReadMemory});
        // A null result means the machine passes. Otherwise EXPECT_STREQ compares the characters
        // of the two texts, not their addresses.
        if (c.Failure == nullptr) {
            EXPECT_EQ(failure, nullptr);
        } else {
            EXPECT_STREQ(failure, c.Failure);
        }
        EXPECT_EQ(MemoryRead, c.MemoryTested);
    }
}

// The platform's reader itself counts 1 and 1 when the masks cannot be read, which fails
// the test before memory is asked for.
TEST(CheckSystemRequirements, UnreadableMasksFailThroughThePlatformsReader) {
    // Reading once with the flag clear shows that the replacement passes the call on, so the 1 and
    // 1 counted later come from the refusal.
    ASSERT_GE(os::ReadProcessorCounts().System, 1);
    MasksUnreadable = true;
    const os::ProcessorCounts counts = os::ReadProcessorCounts();
    MemoryRead = false;
    // Memory sits exactly at the limits, so a failure here can come only from the processor
    // counts.
    Memory = {Total, Available};
    const char* failure = SystemRequirementsFailure({os::ReadProcessorCounts, ReadMemory});
    // Cleared before the expectations, so that the refusal does not reach later tests in the same
    // process.
    MasksUnreadable = false;
    EXPECT_EQ(counts.System, 1);
    EXPECT_EQ(counts.Process, 1);
    EXPECT_STREQ(failure, SlowCpuText);
    EXPECT_FALSE(MemoryRead);
}

// Two failing calls and one passing call must leave exactly two boxes, in call order: the passing
// one shows none. The first call need not set Memory, because one processor fails before memory is
// read.
TEST(CheckSystemRequirements, FailureShowsTheSystemBox) {
    ASSERT_TRUE(gui::InitGui());
    headless::ClearMessageBoxes();
    Processors = {1, 1};
    EXPECT_FALSE(SystemRequirementsMet({ReadProcessors, ReadMemory}));
    Processors = {2, 2};
    Memory = {Total, Available - 1};
    EXPECT_FALSE(SystemRequirementsMet({ReadProcessors, ReadMemory}));
    Memory = {Total, Available};
    EXPECT_TRUE(SystemRequirementsMet({ReadProcessors, ReadMemory}));

    const auto boxes = headless::MessageBoxes();
    // An ASSERT, since the lines below index both boxes.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Title, "System");
    EXPECT_EQ(boxes[0].Text, "Slow system #B (CPU count)");
    EXPECT_EQ(boxes[0].Style, 0x1010u);
    EXPECT_EQ(boxes[1].Title, "System");
    EXPECT_EQ(boxes[1].Text, "Slow system #C (memory status)");
    EXPECT_EQ(boxes[1].Style, 0x1010u);
    headless::Reset();
}

struct InstanceCase {
    const char* Label;
    bool SnapshotTaken;
    std::vector<std::string> Names; // this user's processes; this process is "Tindor light" 1
    bool Continues;
};

// Process ids count from 1 in the order of the names; this process is the first player.
std::vector<os::ProcessEntry> Processes(const std::vector<std::string>& names) {
    std::vector<os::ProcessEntry> processes;
    // The size is read before the entry is added, so the first name gets id 1 and the second id 2.
    // All entries are marked as belonging to this user.
    for (const std::string& name : names)
        processes.push_back({name, int64_t(processes.size()) + 1, true});
    return processes;
}

// Exactly one counted player lets the start continue; none, two or a failed snapshot stop it.
// Product names must match whole and in letter case, so "Tindor light2" does not count, while the
// build marker counts anywhere within a name.
TEST(CheckSingleInstance, CountsPlayerProcesses) {
    const std::string marked = std::string("player ") + TestBuildMarker + " copy";
    const InstanceCase cases[] = {
        {"this process alone", true, {"systemd", "Tindor light", "bash"}, true},
        {"the short product name", true, {"Tindor"}, true},
        {"the lp product name", true, {"init", "Tindor-lp-light"}, true},
        {"a name containing the marker", true, {marked}, true},
        {"none counted", true, {"systemd", "bash"}, false},
        {"empty snapshot", true, {}, false},
        {"two copies", true, {"Tindor light", "sh", "Tindor light"}, false},
        {"two different products", true, {"Tindor", "Tindor light"}, false},
        {"marker and product", true, {"Tindor light", marked}, false},
        {"wrong letter case is not counted", true, {"tindor light"}, false},
        {"wrong case beside one copy", true, {"TINDOR LIGHT", "Tindor light"}, true},
        {"a name only starting like one", true, {"Tindor light2", "Tindor light"}, true},
        {"failed snapshot", false, {"Tindor light"}, false},
    };
    for (const InstanceCase& c : cases) {
        SCOPED_TRACE(c.Label);
        std::vector<os::ProcessEntry> processes = Processes(c.Names);
        // Id 0 matches no entry, as the ids start at 1, so the outcome rests on the count alone.
        EXPECT_EQ(DecideSingleInstance(c.SnapshotTaken, processes, 0).Continues, c.Continues);
    }
}

TEST(CheckSingleInstance, CountsOnlyThisUsersPlayers) {
    // Ours is process 7; 3 and 5 are players of other users, 9 is ours again.
    std::vector<os::ProcessEntry> processes = {{"Tindor light", 3, false},
                                               {"bash", 4, true},
                                               {"Tindor", 5, false},
                                               {"Tindor light", 7, true}};
    EXPECT_EQ(DecideSingleInstance(true, processes, 7).Continues, true);
    // OtherId is 0 when no second player of this user is found.
    EXPECT_EQ(DecideSingleInstance(true, processes, 7).OtherId, 0);

    processes.push_back({"Tindor light", 9, true});
    // The same list is judged from both sides: process 9 is told of 7, and process 7 of 9. The own
    // id decides which of the two is reported as the other.
    const InstanceDecision second = DecideSingleInstance(true, processes, 9);
    EXPECT_FALSE(second.Continues);
    EXPECT_EQ(second.OtherId, 7); // the copy to hand this start's files to
    EXPECT_EQ(DecideSingleInstance(true, processes, 7).OtherId, 9);
}

TEST(CheckSingleInstance, StopsCountingAboveOne) {
    // The walk stops at the second player: a third is never looked at.
    std::vector<os::ProcessEntry> processes = Processes({"Tindor", "Tindor", "Tindor"});
    processes[2].Name = "";
    EXPECT_EQ(DecideSingleInstance(true, processes, 1).OtherId, 2);
    // A single player between two unrelated processes still counts as one, wherever it stands in
    // the list.
    EXPECT_EQ(DecideSingleInstance(true, Processes({"x", "Tindor light", "y"}), 2).Continues, true);
}

} // namespace
