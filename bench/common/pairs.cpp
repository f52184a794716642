/*
 * Times work in processor seconds, either a child command through fork and wait4 or a call in this
 * process through its own clock, and reduces alternating pairs to medians. A timing that fails
 * comes back as -1, which RunPairs turns into the failed flag and PrintPairs into a short message.
 * Pin before starting commands, because a child inherits its parent's processor set at fork.
 * Instruction counts take a separate path through valgrind's output file and use 0 for failure.
 */
#include "bench/common/pairs.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace bench {
namespace {

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

// Takes a copy, so the caller's order survives the sort. The vector must not be empty. An even
// count averages the middle two: 1, 2, 4, 9 gives 3.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Starts the command with empty input and its output thrown away; returns its exit status
// (-1 when it could not start) and its resource use.
int RunCommand(const Command& command, rusage& usage) {
    std::vector<char*> args;
    for (const std::string& a : command)
        args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the argument list by this null pointer.
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and the unflushed output
        // buffers copied from the parent, and 127 reaches the callers as a failed run.
        _exit(127);
    }
    int status = 0;
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    // A child ended by a signal has no exit status and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int PinToOneProcessor(int wanted) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    if (wanted < 0)
        for (int c = CPU_SETSIZE - 1; c >= 0 && wanted < 0; --c)
            if (CPU_ISSET(c, &set)) wanted = c;
    if (wanted < 0) return -1;
    CPU_ZERO(&set);
    CPU_SET(wanted, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? wanted : -1;
}

double CommandSeconds(const Command& command) {
    rusage usage{};
    if (RunCommand(command, usage) != 0) return -1;
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double CallSeconds(const std::function<bool()>& work) {
    timespec start, end;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    bool ok = work();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    if (!ok) return -1;
    // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s is 1 - 0.8 = 0.2.
    return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
}

PairFigures RunPairs(int pairs, const std::function<double()>& a,
                     const std::function<double()>& b) {
    PairFigures f;
    std::vector<double> ratios, as, bs;
    // Round -1 is the uncounted one, yet a failure in it still ends the whole run.
    for (int i = -1; i < pairs; ++i) {
        double x = a(), y = b();
        // Zero is refused as well, since y is the divisor below.
        if (x <= 0 || y <= 0) {
            f.failed = true;
            return f;
        }
        if (i < 0) continue;
        ratios.push_back(x / y);
        as.push_back(x);
        bs.push_back(y);
    }
    f.pairs = pairs;
    f.ratio = Median(ratios);
    f.lowest = *std::min_element(ratios.begin(), ratios.end());
    f.highest = *std::max_element(ratios.begin(), ratios.end());
    f.a = Median(as);
    f.b = Median(bs);
    return f;
}

void PrintPairs(const std::string& what, const std::string& nameA, const std::string& nameB,
                const PairFigures& f) {
    if (f.failed) {
        printf("%s: a run failed\n", what.c_str());
        return;
    }
    printf("%s: %s %.3f s, %s %.3f s; %s/%s %.3f (%.3f to %.3f over %d pairs)\n", what.c_str(),
           nameA.c_str(), f.a, nameB.c_str(), f.b, nameA.c_str(), nameB.c_str(), f.ratio, f.lowest,
           f.highest, f.pairs);
    fflush(stdout);
}

uint64_t CommandInstructions(const Command& command, const std::string& scratchFile) {
    Command c = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + scratchFile};
    c.insert(c.end(), command.begin(), command.end());
    rusage usage{};
    // A file left by an earlier run must not be read as this run's total.
    unlink(scratchFile.c_str());
    if (RunCommand(c, usage) != 0) return 0;
    std::ifstream in(scratchFile);
    std::string line;
    uint64_t total = 0;
    // The number starts after the 8 characters of the prefix, and strtoull skips the blanks before
    // it.
    while (std::getline(in, line))
        if (line.rfind("summary:", 0) == 0) total = strtoull(line.c_str() + 8, nullptr, 10);
    unlink(scratchFile.c_str());
    return total;
}

double InstructionsPerFrame(uint64_t longRun, uint64_t shortRun, uint64_t longFrames,
                            uint64_t shortFrames) {
    // The counts are unsigned, so a smaller long run would wrap to a huge difference.
    if (longRun <= shortRun || longFrames <= shortFrames) return -1;
    return double(longRun - shortRun) / double(longFrames - shortFrames);
}

bool Shell(const std::string& line) {
    return system(line.c_str()) == 0;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

Options ParseOptions(int argc, char** argv, const std::string& dir,
                     const std::function<bool(const char*)>& other) {
    Options o;
    o.dir = dir;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pairs") && i + 1 < argc)
            o.pairs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--cpu") && i + 1 < argc)
            o.cpu = std::atoi(argv[++i]);
        else if (!other || !other(argv[i]))
            o.dir = argv[i];
    }
    if (o.pairs < 1) o.pairs = 1;
    return o;
}

} // namespace bench
