// Timing that holds on a busy machine: the process is pinned to one processor, the two sides
// run in turn (A, B, A, B, ...) and the figure is the median of the pair ratios, so a drift
// of the machine's speed during the run moves both sides of a pair alike.
#pragma once
#include <functional>
#include <stdint.h>
#include <string>
#include <vector>

namespace bench {

using Command = std::vector<std::string>;

// Pins this process, and the commands it starts, to processor `wanted`, or when it is
// negative to the last processor it may use. Returns the processor, or -1.
int PinToOneProcessor(int wanted);

// Processor seconds (user + system) of one run of a command, as the system accounts the
// finished child; its output goes to /dev/null. Negative when it cannot run or fails.
double CommandSeconds(const Command& command);
// Processor seconds this process spends in `work`.
double CallSeconds(const std::function<bool()>& work);

struct PairFigures {
    int pairs = 0;
    double ratio = 0, lowest = 0, highest = 0; // median, spread of A / B
    double a = 0, b = 0;                       // median seconds of each side
    bool failed = false;
};

// One pair first that is not counted (it fills the caches), then `pairs` counted pairs.
// Each side returns its seconds, negative on failure.
PairFigures RunPairs(int pairs, const std::function<double()>& a, const std::function<double()>& b);
void PrintPairs(const std::string& what, const std::string& nameA, const std::string& nameB,
                const PairFigures& f);

// Instructions callgrind counts for a whole command; 0 when it cannot run.
uint64_t CommandInstructions(const Command& command, const std::string& scratchFile);

// Instructions per frame: the difference between a long and a short file's decode, so that
// start-up, set-up and the file's fixed costs drop out.
double InstructionsPerFrame(uint64_t longRun, uint64_t shortRun, uint64_t longFrames,
                            uint64_t shortFrames);

// What every benchmark takes: --pairs N (at least 1), --cpu N and a work folder. `other` sees
// each other argument first and returns true when it was its own.
struct Options {
    int pairs = 9, cpu = -1;
    std::string dir;
};
Options ParseOptions(int argc, char** argv, const std::string& dir,
                     const std::function<bool(const char*)>& other = {});

// Runs a shell command line for making files; true when it succeeds.
bool Shell(const std::string& line);
bool Exists(const std::string& path);

} // namespace bench
