#include "platform/os/threads.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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
    Waiter waiter{os::CreateSemaphore()};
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
    os::Semaphore* semaphore = os::CreateSemaphore();
    EXPECT_FALSE(os::WaitSemaphore(semaphore, 0)); // initial count 0
    for (int i = 0; i < 3; i++)
        os::SignalSemaphore(semaphore);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(os::WaitSemaphore(semaphore, 0));
    auto start = Clock::now();
    EXPECT_FALSE(os::WaitSemaphore(semaphore, 30));
    double elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 30);
    EXPECT_LT(elapsed, 1000);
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
    Counter counter{os::CreateSemaphore()};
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
    EXPECT_GT(lowest.Nice.load(), below.Nice.load());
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

struct Victim {
    os::Semaphore* Semaphore;
    std::atomic<bool> Spin{false};
    std::atomic<bool> InOwnCode{false};
    std::atomic<bool> AfterWait{false};
};

void BlockThenMark(void* argument) {
    auto* victim = static_cast<Victim*>(argument);
    os::WaitSemaphore(victim->Semaphore, os::Infinite);
    victim->AfterWait.store(true);
}

TEST(Threads, EndThreadEndsAThreadBlockedInASemaphoreWait) {
    Victim victim{os::CreateSemaphore()};
    os::Thread* thread = os::StartThread(BlockThenMark, &victim, os::PriorityBelowNormal);
    ASSERT_NE(thread, nullptr);
    os::Sleep(50);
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

TEST(Threads, WaitThreadKeepsToItsTimeLimit) {
    Waiter waiter{os::CreateSemaphore()};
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
    std::vector<double> times;
    for (int i = 0; i < 21; i++) {
        auto start = Clock::now();
        os::Sleep(1);
        times.push_back(MillisecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    EXPECT_GE(times.front(), 1.0);
    EXPECT_LT(times[times.size() / 2], 3.0); // the median: robust against a busy machine
    auto start = Clock::now();
    os::Sleep(120);
    double elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 120);
    EXPECT_LT(elapsed, 1000);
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
        ServiceRuns.store(0);
    }
    void TearDown() override { os::SetMainThreadService(nullptr); }
};

TEST_F(MainThreadService, RunsWhileTheMainThreadSleeps) {
    static_assert(std::ratio_equal_v<Clock::period, std::nano>);
    EXPECT_TRUE(os::OnMainThread());
    Request request{50};
    os::Thread* asker = os::StartThread(AskLater, &request, os::PriorityNormal);
    ASSERT_NE(asker, nullptr);
    auto start = Clock::now();
    os::Sleep(400);
    double slept = MillisecondsSince(start);
    ASSERT_TRUE(os::WaitThread(asker, 5000));
    os::ReleaseThread(asker);
    EXPECT_EQ(ServiceRuns.load(), 1);
    EXPECT_LT(Latency(request), 100); // promptly, not at the end of the sleep
    EXPECT_GE(slept, 400);            // and the sleep went on for its whole time
    EXPECT_LT(slept, 2000);
}

TEST_F(MainThreadService, RunsWhileTheMainThreadWaitsOnASemaphore) {
    os::Semaphore* semaphore = os::CreateSemaphore();
    Request request{50};
    os::Thread* asker = os::StartThread(AskLater, &request, os::PriorityNormal);
    ASSERT_NE(asker, nullptr);
    auto start = Clock::now();
    EXPECT_FALSE(os::WaitSemaphore(semaphore, 300));
    double waited = MillisecondsSince(start);
    ASSERT_TRUE(os::WaitThread(asker, 5000));
    os::ReleaseThread(asker);
    EXPECT_EQ(ServiceRuns.load(), 1);
    EXPECT_LT(Latency(request), 100);
    EXPECT_GE(waited, 300);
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
    Signaller signaller{os::CreateSemaphore()};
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
