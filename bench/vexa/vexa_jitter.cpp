// Callback period jitter of a virtual device paced in real time, beside a bare
// clock_nanosleep loop of the same period at the same priority as a peer. Prints figures.
#include "outside/include/vexa.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// At 10 ms a block, 300 blocks take about 3 s; at 512 frames and 44.1 kHz, about 3.5 s.
constexpr int kBlocks = 300;

// Handed from the callback to main: the callback fills at and then raises count, and main reads at
// only once count has reached kBlocks. The vector has its full size from the start, so the
// callback does not allocate.
struct Stamps {
    std::vector<int64_t> at = std::vector<int64_t>(kBlocks);
    std::atomic<int> count{0};
};

// The same clock that PeerLoop sleeps on, so its deadlines and the stamps share one time base.
int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

uint32_t Stamp(int32_t, int32_t, void*, uint32_t, void* user) {
    Stamps& s = *static_cast<Stamps*>(user);
    // A relaxed load is enough because this callback is the only writer of count. Calls after the
    // last slot is filled, before the device is stopped, fall through without writing.
    const int i = s.count.load(std::memory_order_relaxed);
    if (i < kBlocks) {
        s.at[i] = Now();
        // Pairs with the acquire load in main, which makes the stamps written before it visible
        // there.
        s.count.store(i + 1, std::memory_order_release);
    }
    return 0; // silence: only the timing matters
}

struct Figures {
    double mean, sd, worst, p99; // microseconds; worst and p99 of |period - nominal|
};

// Needs at least three stamps, or there is no period to divide by. 300 stamps give 298 periods.
Figures Measure(const std::vector<int64_t>& at, double nominalUs) {
    std::vector<double> periods, dev;
    for (size_t i = 2; i < at.size(); ++i) // the first periods include the start
        periods.push_back((at[i] - at[i - 1]) / 1000.0);
    double sum = 0, sq = 0;
    for (double p : periods) {
        sum += p;
        dev.push_back(std::fabs(p - nominalUs));
    }
    const double mean = sum / periods.size();
    // The spread is taken around the measured mean, while dev is taken around the nominal period.
    // A steady rate error therefore shows in p99 and worst but not in sd.
    for (double p : periods)
        sq += (p - mean) * (p - mean);
    std::sort(dev.begin(), dev.end());
    // With 298 sorted deviations the index is 298 * 99 / 100 = 295, the third largest.
    return {mean, std::sqrt(sq / periods.size()), dev.back(), dev[dev.size() * 99 / 100]};
}

// The peer: what a thread that only sleeps to absolute deadlines achieves on this machine.
std::vector<int64_t> PeerLoop(double periodNs) {
    std::vector<int64_t> at(kBlocks);
    std::thread t([&] {
        sched_param p{};
        p.sched_priority = 70;
        // Set inside the thread so main keeps its own scheduling. If the system refuses the
        // real-time policy, the loop still runs, at the priority it inherited.
        const bool rt = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
        (void)rt;
        const int64_t begin = Now();
        for (int i = 0; i < kBlocks; ++i) {
            // Each deadline is counted from begin, so a late wake-up does not push back the later
            // ones. Multiplying before the cast keeps the fraction of a period such as 11609977.32
            // ns from being dropped at every block.
            const int64_t due = begin + static_cast<int64_t>(i * periodNs);
            const timespec ts{static_cast<time_t>(due / 1000000000),
                              static_cast<long>(due % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            at[i] = Now();
        }
    });
    t.join();
    return at;
}

} // namespace

int main() {
    char folder[] = "/tmp/vexa-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string conf = std::string(folder) + "/drivers.conf";
    // The runs below address these two devices as 0 and 1 and repeat their rates and block sizes,
    // so both places must change together.
    std::ofstream(conf) << "virtual Bench 48k\nrates 48000\nblock 480\npacing realtime\n"
                           "virtual Bench 44.1k\nrates 44100\nblock 512\npacing realtime\n";
    setenv("VEXA_DRIVERS", conf.c_str(), 1);
    std::printf("callback period jitter, %d blocks each (microseconds)\n", kBlocks);
    std::printf("%-22s %9s %9s %8s %8s %8s\n", "", "nominal", "mean", "sd", "p99", "worst");
    struct Run {
        int32_t device;
        double rate;
        uint32_t block;
    };
    for (const Run& r : {Run{0, 48000, 480}, Run{1, 44100, 512}}) {
        const double nominalUs = r.block * 1e6 / r.rate;
        // A fresh set for each device. The callback holds its address, so it must stay alive until
        // the device has been stopped.
        Stamps s;
        VexaDeviceInfo info{};
        Vexa_ASIO_GetDeviceInfo(static_cast<uint32_t>(r.device), &info);
        if (!Vexa_ASIO_Init(r.device, 1) || !Vexa_ASIO_SetRate(r.rate) ||
            !Vexa_ASIO_ChannelEnable(0, 0, Stamp, &s) || !Vexa_ASIO_ChannelJoin(0, 1, 0) ||
            !Vexa_ASIO_Start(0, 0)) {
            std::fprintf(stderr, "cannot play: error %d\n", Vexa_ASIO_ErrorGetCode());
            return 1;
        }
        while (s.count.load(std::memory_order_acquire) < kBlocks)
            usleep(10000);
        // The device is stopped and released before the peer is measured, so the two do not
        // compete for the processor.
        Vexa_ASIO_Stop();
        Vexa_ASIO_Free();
        const Figures dev = Measure(s.at, nominalUs);
        const Figures peer = Measure(PeerLoop(nominalUs * 1000), nominalUs);
        std::printf("%-22s %9.1f %9.1f %8.1f %8.1f %8.1f\n", static_cast<const char*>(info.name),
                    nominalUs, dev.mean, dev.sd, dev.p99, dev.worst);
        std::printf("%-22s %9.1f %9.1f %8.1f %8.1f %8.1f\n", "  peer: nanosleep loop", nominalUs,
                    peer.mean, peer.sd, peer.p99, peer.worst);
        // Above 1 the device is less steady than the bare sleeping thread.
        std::printf("%-22s %9s %9s %8.2f %8.2f\n", "  ratio device/peer", "", "", dev.sd / peer.sd,
                    dev.p99 / peer.p99);
    }
    // The file goes first, since rmdir removes only an empty folder.
    unlink(conf.c_str());
    rmdir(folder);
    return 0;
}
