// Priorities: on Linux where the system refuses real-time scheduling and limits raised
// priorities; on Windows the scale's bands as the thread priorities.
#include "platform/os/threads.h"
#include <atomic>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>

namespace {

void ReadPriority(void* argument) {
    static_cast<std::atomic<int>*>(argument)->store(GetThreadPriority(GetCurrentThread()));
}

TEST(Priority, TheScalesBandsAreTheThreadPriorities) {
    const struct {
        int Priority, Windows;
    } cases[] = {{1, THREAD_PRIORITY_IDLE},
                 {2, THREAD_PRIORITY_BELOW_NORMAL},
                 {os::PriorityBelowNormal, THREAD_PRIORITY_BELOW_NORMAL},
                 {15, THREAD_PRIORITY_BELOW_NORMAL},
                 {os::PriorityNormal, THREAD_PRIORITY_NORMAL},
                 {17, THREAD_PRIORITY_ABOVE_NORMAL},
                 {30, THREAD_PRIORITY_ABOVE_NORMAL},
                 {31, THREAD_PRIORITY_HIGHEST},
                 {os::PriorityTimeCritical, THREAD_PRIORITY_TIME_CRITICAL}};
    for (const auto& c : cases) {
        std::atomic<int> seen{-100};
        os::Thread* thread = os::StartThread(ReadPriority, &seen, c.Priority);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(os::WaitThread(thread, 5000));
        os::ReleaseThread(thread);
        EXPECT_EQ(seen.load(), c.Windows) << "priority " << c.Priority;
    }
}

} // namespace
#else
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Scheduling {
    std::atomic<int> Policy{-1};
    std::atomic<int> Nice{100};
};

void ReadScheduling(void* argument) {
    auto* s = static_cast<Scheduling*>(argument);
    s->Policy.store(sched_getscheduler(0));
    s->Nice.store(getpriority(PRIO_PROCESS, id_t(gettid())));
}

bool DropNicePrivilege() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// In a child without the privilege to raise priorities, with a nice limit of -5 where the
// hard limit can be raised, else of 0: the priority's policy and nice value, or -100 when
// the child could not be set up.
int NiceWithoutPrivilege(int priority, int& policy, bool& limitRaised) {
    int pipe_[2];
    if (pipe(pipe_) != 0) return -100;
    pid_t child = fork();
    if (child == 0) {
        rlimit limit{25, 25}; // nice values down to 20 - 25 = -5
        rlimit none{0, 0};
        int result[3] = {-100, -100, 1};
        if (setrlimit(RLIMIT_NICE, &limit) != 0) result[2] = 0;
        // The cases count from nice 0; a test run started under nice is brought back there.
        bool atZero = setpriority(PRIO_PROCESS, 0, 0) == 0;
        if (atZero && DropNicePrivilege() &&
            (result[2] == 1 || setrlimit(RLIMIT_NICE, &none) == 0)) {
            Scheduling s;
            os::Thread* thread = os::StartThread(ReadScheduling, &s, priority);
            if (thread != nullptr && os::WaitThread(thread, 5000)) {
                result[0] = s.Policy.load();
                result[1] = s.Nice.load();
            }
        }
        _exit(write(pipe_[1], result, sizeof result) == sizeof result ? 0 : 1);
    }
    int result[3] = {-100, -100, 0};
    if (read(pipe_[0], result, sizeof result) != sizeof result) result[1] = -100;
    limitRaised = result[2] == 1;
    waitpid(child, nullptr, 0);
    close(pipe_[0]);
    close(pipe_[1]);
    policy = result[0];
    return result[1];
}

TEST(Priority, WithoutThePrivilegeTimeCriticalGetsTheHighestAllowedNormalPriority) {
    struct {
        int Priority;
        int Nice;         // with the nice limit at -5
        int NiceUnraised; // with no limit to go below 0
    } cases[] = {
        {os::PriorityTimeCritical, -5, 0}, {31, -5, 0}, {20, -4, 0}, {os::PriorityNormal, 0, 0},
        {os::PriorityBelowNormal, 12, 12}, {1, 19, 19}};
    for (const auto& c : cases) {
        int policy = -1;
        bool limitRaised = false;
        int nice = NiceWithoutPrivilege(c.Priority, policy, limitRaised);
        EXPECT_EQ(nice, limitRaised ? c.Nice : c.NiceUnraised) << "priority " << c.Priority;
        EXPECT_EQ(policy, SCHED_OTHER) << "priority " << c.Priority;
    }
}

} // namespace
#endif
