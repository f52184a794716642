#include "platform/os/threads.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Waiter {
    os::Semaphore* Semaphore;
    uint32_t Ms = os::Infinite;
    std::atomic<bool> Taken{false};
    std::atomic<bool> AfterWait{false};
};

void WaitOnce(void* argument) {
    auto* waiter = static_cast<Waiter*>(argument);
    bool taken = os::WaitSemaphore(waiter->Semaphore, waiter->Ms);
    waiter->Taken.store(taken);
    waiter->AfterWait.store(true);
}

TEST(Semaphore, SignalOnOneThreadReleasesAWaiterOnAnother) {
    Waiter waiter{os::NewSemaphore()};
    os::Thread* thread = os::StartThread(WaitOnce, &waiter, os::PriorityNormal);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(os::WaitThread(thread, 50)); // blocked: nothing signalled yet
    EXPECT_TRUE(os::ThreadRunning(thread));
    os::SignalSemaphore(waiter.Semaphore);
    EXPECT_TRUE(os::WaitThread(thread, 5000));
    EXPECT_FALSE(os::ThreadRunning(thread));
    EXPECT_TRUE(waiter.Taken.load());
    os::ReleaseThread(thread);
    os::DestroySemaphore(waiter.Semaphore);
}

TEST(Semaphore, CountsUnitsAndTimesOut) {
    os::Semaphore* semaphore = os::NewSemaphore();
    EXPECT_FALSE(os::WaitSemaphore(semaphore, 0)); // initial count 0
    for (int i = 0; i < 3; i++)
        os::SignalSemaphore(semaphore);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(os::WaitSemaphore(semaphore, 0));
    auto start = Clock::now();
    EXPECT_FALSE(os::WaitSemaphore(semaphore, 30));
    double elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 30);
    EXPECT_LT(elapsed, 5000); // generous: a busy machine may be slow to wake us
    os::DestroySemaphore(semaphore);
}

struct Counter {
    os::Semaphore* Semaphore;
    std::atomic<int> Taken{0};
    static constexpr int PerThread = 20000;
};

void TakeMany(void* argument) {
    auto* counter = static_cast<Counter*>(argument);
    for (int i = 0; i < Counter::PerThread; i++)
        if (os::WaitSemaphore(counter->Semaphore, 10000)) counter->Taken.fetch_add(1);
}

void SignalMany(void* argument) {
    auto* counter = static_cast<Counter*>(argument);
    for (int i = 0; i < Counter::PerThread; i++)
        os::SignalSemaphore(counter->Semaphore);
}

TEST(Semaphore, NoUnitIsLostBetweenSeveralSignallersAndWaiters) {
    Counter counter{os::NewSemaphore()};
    std::vector<os::Thread*> threads;
    for (int i = 0; i < 2; i++)
        threads.push_back(os::StartThread(TakeMany, &counter, 16));
    for (int i = 0; i < 2; i++)
        threads.push_back(os::StartThread(SignalMany, &counter, 16));
    for (os::Thread* thread : threads) {
        ASSERT_NE(thread, nullptr);
        EXPECT_TRUE(os::WaitThread(thread, 60000));
        os::ReleaseThread(thread);
    }
    EXPECT_EQ(counter.Taken.load(), 2 * Counter::PerThread);
    EXPECT_FALSE(os::WaitSemaphore(counter.Semaphore, 0));
    os::DestroySemaphore(counter.Semaphore);
}

#ifndef _WIN32 // the Windows priorities: priority_test.cpp
struct NiceProbe {
    std::atomic<int> Nice{100};
};

void ReadNice(void* argument) {
    static_cast<NiceProbe*>(argument)->Nice.store(getpriority(PRIO_PROCESS, id_t(gettid())));
}

TEST(Threads, BelowNormalRunsAtAHigherNiceThanTheMainThread) {
    int mainNice = getpriority(PRIO_PROCESS, id_t(gettid()));
    struct Case {
        int Priority;
        bool Lower; // runs at a higher nice value than the main thread
    } cases[] = {
        {1, true}, {os::PriorityBelowNormal, true}, {15, true}, {os::PriorityNormal, false}};
    for (const Case& c : cases) {
        NiceProbe probe;
        os::Thread* thread = os::StartThread(ReadNice, &probe, c.Priority);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(os::WaitThread(thread, 5000));
        os::ReleaseThread(thread);
        if (c.Lower)
            EXPECT_GT(probe.Nice.load(), mainNice) << "priority " << c.Priority;
        else
            EXPECT_EQ(probe.Nice.load(), mainNice) << "priority " << c.Priority;
    }
    // Priority 1 is the lowest: above 4 in nice unless both are at the limit.
    NiceProbe lowest, below;
    os::Thread* a = os::StartThread(ReadNice, &lowest, 1);
    os::Thread* b = os::StartThread(ReadNice, &below, os::PriorityBelowNormal);
    ASSERT_TRUE(os::WaitThread(a, 5000) && os::WaitThread(b, 5000));
    os::ReleaseThread(a);
    os::ReleaseThread(b);
    if (below.Nice.load() < 19)
        EXPECT_GT(lowest.Nice.load(), below.Nice.load());
    else // a process started far down (under nice) has no room left below 4
        EXPECT_EQ(lowest.Nice.load(), 19);
}

struct Scheduling {
    std::atomic<int> Policy{-1};
    std::atomic<int> Nice{100};
};

void ReadScheduling(void* argument) {
    auto* s = static_cast<Scheduling*>(argument);
    s->Policy.store(sched_getscheduler(0));
    s->Nice.store(getpriority(PRIO_PROCESS, id_t(gettid())));
}

TEST(Threads, TimeCriticalIsRealTimeOrAtLeastAboveNormal) {
    int mainNice = getpriority(PRIO_PROCESS, id_t(gettid()));
    Scheduling s;
    os::Thread* thread = os::StartThread(ReadScheduling, &s, os::PriorityTimeCritical);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(os::WaitThread(thread, 5000));
    os::ReleaseThread(thread);
    // Real-time scheduling where allowed; else the highest normal priority that is allowed,
    // never lower than normal.
    if (s.Policy.load() != SCHED_FIFO) {
        EXPECT_EQ(s.Policy.load(), SCHED_OTHER);
        EXPECT_LE(s.Nice.load(), mainNice);
    }
}

#endif

struct Victim {
    os::Semaphore* Semaphore;
    std::atomic<bool> Spin{false};
    std::atomic<bool> InOwnCode{false};
    std::atomic<bool> AfterWait{false};
    std::atomic<int64_t> Tid{0};
};

int64_t CurrentThreadId() {
#ifdef _WIN32
    return int64_t(GetCurrentThreadId());
#else
    return int64_t(gettid());
#endif
}

void BlockThenMark(void* argument) {
    auto* victim = static_cast<Victim*>(argument);
    victim->Tid.store(CurrentThreadId());
    os::WaitSemaphore(victim->Semaphore, os::Infinite);
    victim->AfterWait.store(true);
}

// True once the thread sleeps in the kernel. A thread at a low priority on a busy machine may
// take long to get there, so a fixed pause is not enough.
bool Blocked(const Victim& victim) {
#ifdef _WIN32
    // Windows shows no thread's state to a test: the thread has gone on to its wait. Were it
    // not in the wait yet, it would end on entering it, as the tests expect too.
    while (victim.Tid.load() == 0)
        os::Sleep(1);
    os::Sleep(50);
    return true;
#else
    for (int attempt = 0; attempt < 20000; attempt++) {
        int64_t tid = victim.Tid.load();
        if (tid != 0) {
            std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
            std::string line;
            std::getline(stat, line);
            size_t end = line.rfind(')');
            if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S')
                return true;
        }
        os::Sleep(1);
    }
    return false;
#endif
}

TEST(Threads, EndThreadEndsAThreadBlockedInASemaphoreWait) {
    Victim victim{os::NewSemaphore()};
    os::Thread* thread = os::StartThread(BlockThenMark, &victim, os::PriorityBelowNormal);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(Blocked(victim));
    ASSERT_TRUE(os::ThreadRunning(thread));
    os::EndThread(thread);
    EXPECT_FALSE(os::ThreadRunning(thread)); // ended at once
    EXPECT_TRUE(os::WaitThread(thread, 0));
    // A unit given now must neither reach the ended thread's code nor be swallowed by it.
    os::SignalSemaphore(victim.Semaphore);
    os::Sleep(50);
    EXPECT_FALSE(victim.AfterWait.load());
    EXPECT_TRUE(os::WaitSemaphore(victim.Semaphore, 0));
    os::ReleaseThread(thread);
    os::DestroySemaphore(victim.Semaphore);
}

void SpinThenSleepThenMark(void* argument) {
    auto* victim = static_cast<Victim*>(argument);
    victim->InOwnCode.store(true);
    while (victim->Spin.load()) {
    }
    os::Sleep(1);
    victim->AfterWait.store(true);
}

TEST(Threads, EndThreadEndsABusyThreadAtItsNextSleep) {
    Victim victim{nullptr};
    victim.Spin.store(true);
    os::Thread* thread = os::StartThread(SpinThenSleepThenMark, &victim, os::PriorityNormal);
    ASSERT_NE(thread, nullptr);
    while (!victim.InOwnCode.load())
        os::Sleep(1);
    os::EndThread(thread);
    EXPECT_TRUE(os::ThreadRunning(thread)); // still in its own code
    EXPECT_FALSE(os::WaitThread(thread, 20));
    victim.Spin.store(false);
    EXPECT_TRUE(os::WaitThread(thread, 5000));
    EXPECT_FALSE(os::ThreadRunning(thread));
    os::Sleep(20);
    EXPECT_FALSE(victim.AfterWait.load());
    os::ReleaseThread(thread);
}

struct Race {
    os::Semaphore* Semaphore;
    std::atomic<bool> AfterWait{false};
};

void TakeThenMark(void* argument) {
    auto* race = static_cast<Race*>(argument);
    if (os::WaitSemaphore(race->Semaphore, os::Infinite)) race->AfterWait.store(true);
}

TEST(Threads, EndingRacingWithASignalLosesNoUnitAndRunsNoCodeAfterAnEndedWait) {
    for (int round = 0; round < 100; round++) {
        Race race{os::NewSemaphore()};
        os::Thread* thread = os::StartThread(TakeThenMark, &race, os::PriorityNormal);
        ASSERT_NE(thread, nullptr);
        if (round % 2) os::Sleep(1);
        os::SignalSemaphore(race.Semaphore);
        os::EndThread(thread);
        ASSERT_TRUE(os::WaitThread(thread, 10000));
        // Either the wait returned before the end (the unit is used) or the thread was ended
        // inside it (the unit is still there and the code after the wait never ran).
        bool unitLeft = os::WaitSemaphore(race.Semaphore, 0);
        EXPECT_NE(race.AfterWait.load(), unitLeft) << "round " << round;
        os::ReleaseThread(thread);
        os::DestroySemaphore(race.Semaphore);
    }
}

std::atomic<bool> KeepWaking{false};

void WakeMainOften(void*) {
    while (KeepWaking.load())
        os::WakeMainThread();
}

void ServeNothing() {}

TEST(MainThread, WakesNeverTouchASemaphoreTheMainThreadHasLeftAndDestroyed) {
    os::MarkMainThread();
    os::SetMainThreadService(ServeNothing);
    KeepWaking.store(true);
    os::Thread* waker = os::StartThread(WakeMainOften, nullptr, os::PriorityNormal);
    ASSERT_NE(waker, nullptr);
    for (int i = 0; i < 1000; i++) {
        os::Semaphore* semaphore = os::NewSemaphore();
        if (i % 3 == 0) os::SignalSemaphore(semaphore);
        os::WaitSemaphore(semaphore, i % 2);
        os::DestroySemaphore(semaphore);
    }
    KeepWaking.store(false);
    ASSERT_TRUE(os::WaitThread(waker, 5000));
    os::ReleaseThread(waker);
    os::SetMainThreadService(nullptr);
}

TEST(Threads, WaitThreadKeepsToItsTimeLimit) {
    Waiter waiter{os::NewSemaphore()};
    os::Thread* thread = os::StartThread(WaitOnce, &waiter, os::PriorityNormal);
    ASSERT_NE(thread, nullptr);
    auto start = Clock::now();
    EXPECT_FALSE(os::WaitThread(thread, 40));
    EXPECT_GE(MillisecondsSince(start), 40);
    os::SignalSemaphore(waiter.Semaphore);
    EXPECT_TRUE(os::WaitThread(thread, os::Infinite));
    os::ReleaseThread(thread);
    os::DestroySemaphore(waiter.Semaphore);
}

TEST(Sleep, HasOneMillisecondResolution) {
    // The median of a run, in a few runs: a busy machine may spoil one run, but a sleep of
    // coarser resolution (a 4 or 10 ms tick) fails every one.
    double bestMedian = 1e9;
    for (int run = 0; run < 5 && bestMedian >= 3.0; run++) {
        std::vector<double> times;
        for (int i = 0; i < 21; i++) {
            auto start = Clock::now();
            os::Sleep(1);
            times.push_back(MillisecondsSince(start));
        }
        std::sort(times.begin(), times.end());
        EXPECT_GE(times.front(), 1.0);
        bestMedian = std::min(bestMedian, times[times.size() / 2]);
    }
    EXPECT_LT(bestMedian, 3.0);
    auto start = Clock::now();
    os::Sleep(120);
    double elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 120);
    EXPECT_LT(elapsed, 5000); // generous: a busy machine may be slow to wake us
}

// The main thread's service, asked for from another thread while the main thread waits.
std::atomic<int> ServiceRuns{0};
std::atomic<int64_t> ServiceRanAt{0};

void CountService() {
    ServiceRuns.fetch_add(1);
    ServiceRanAt.store(Clock::now().time_since_epoch().count());
}

struct Request {
    uint32_t DelayMs;
    std::atomic<int64_t> AskedAt{0};
};

void AskLater(void* argument) {
    auto* request = static_cast<Request*>(argument);
    os::Sleep(request->DelayMs);
    request->AskedAt.store(Clock::now().time_since_epoch().count());
    os::WakeMainThread();
}

double Latency(const Request& request) {
    return double(ServiceRanAt.load() - request.AskedAt.load()) / 1e6;
}

class MainThreadService : public ::testing::Test {
  protected:
    void SetUp() override {
        os::MarkMainThread();
        os::SetMainThreadService(CountService);
        os::Sleep(0); // serves a request left over from an earlier test
        ServiceRuns.store(0);
    }
    void TearDown() override { os::SetMainThreadService(nullptr); }
};

// A request 50 ms into a wait of ms: the service runs once, promptly (not at the end of the
// wait), and the wait goes on for its whole time. A busy machine may delay one attempt past
// the limit; a service that only runs at the end of the wait is late in every attempt.
template <typename Wait> void ExpectPromptService(uint32_t ms, Wait wait) {
    double bestLatency = 1e9;
    for (int attempt = 0; attempt < 3 && bestLatency >= 100; attempt++) {
        ServiceRuns.store(0);
        Request request{50};
        os::Thread* asker = os::StartThread(AskLater, &request, os::PriorityNormal);
        ASSERT_NE(asker, nullptr);
        auto start = Clock::now();
        wait(ms);
        double waited = MillisecondsSince(start);
        ASSERT_TRUE(os::WaitThread(asker, 5000));
        os::ReleaseThread(asker);
        EXPECT_EQ(ServiceRuns.load(), 1);
        EXPECT_GE(waited, ms);
        EXPECT_LT(waited, ms + 5000);
        bestLatency = std::min(bestLatency, Latency(request));
    }
    EXPECT_LT(bestLatency, 100);
}

TEST_F(MainThreadService, RunsWhileTheMainThreadSleeps) {
    static_assert(std::ratio_equal_v<Clock::period, std::nano>);
    EXPECT_TRUE(os::OnMainThread());
    ExpectPromptService(400, [](uint32_t ms) { os::Sleep(ms); });
}

TEST_F(MainThreadService, RunsWhileTheMainThreadWaitsOnASemaphore) {
    os::Semaphore* semaphore = os::NewSemaphore();
    ExpectPromptService(300, [&](uint32_t ms) { EXPECT_FALSE(os::WaitSemaphore(semaphore, ms)); });
    os::DestroySemaphore(semaphore);
}

struct Signaller {
    os::Semaphore* Semaphore;
};

void WakeThenSignal(void* argument) {
    os::Sleep(30);
    os::WakeMainThread();
    os::Sleep(30);
    os::SignalSemaphore(static_cast<Signaller*>(argument)->Semaphore);
}

TEST_F(MainThreadService, WaitStillTakesTheUnitAfterTheService) {
    Signaller signaller{os::NewSemaphore()};
    os::Thread* thread = os::StartThread(WakeThenSignal, &signaller, os::PriorityNormal);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(os::WaitSemaphore(signaller.Semaphore, 5000));
    EXPECT_EQ(ServiceRuns.load(), 1);
    ASSERT_TRUE(os::WaitThread(thread, 5000));
    os::ReleaseThread(thread);
    os::DestroySemaphore(signaller.Semaphore);
}

void SleepOffMain(void* argument) {
    os::Sleep(100);
    static_cast<std::atomic<bool>*>(argument)->store(true);
}

TEST_F(MainThreadService, OtherThreadsNeverRunIt) {
    std::atomic<bool> done{false};
    os::Thread* thread = os::StartThread(SleepOffMain, &done, os::PriorityNormal);
    ASSERT_NE(thread, nullptr);
    os::Sleep(20);
    os::WakeMainThread(); // the main thread is not waiting in this layer now
    while (!done.load()) {
    }
    EXPECT_EQ(ServiceRuns.load(), 0);
    os::Sleep(0); // the pending request is served at the main thread's next wait
    EXPECT_EQ(ServiceRuns.load(), 1);
    ASSERT_TRUE(os::WaitThread(thread, 5000));
    os::ReleaseThread(thread);
}

} // namespace
