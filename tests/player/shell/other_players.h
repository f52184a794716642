// Tests that run the player as a process share the machine with every other process: the
// instance check counts this user's player processes, those of other test runs included.
// These helpers keep such tests apart from each other and tell when a run may have been
// disturbed by someone else's player process.
#pragma once
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "player/shell/system_checks.h"

namespace other_players {

struct PlayerProcess {
    pid_t Pid;
    std::string Name;
};

// Running processes that the instance check counts: this user's, by the name it reads.
inline std::vector<PlayerProcess> Running() {
    std::vector<PlayerProcess> found;
    std::vector<os::ProcessEntry> processes;
    os::ListProcesses(processes);
    for (const os::ProcessEntry& p : processes)
        if (p.SameUser && IsPlayerProcessName(p.Name)) found.push_back({pid_t(p.Id), p.Name});
    return found;
}

inline std::vector<PlayerProcess> Others(const std::vector<pid_t>& ours) {
    std::vector<PlayerProcess> others;
    for (const PlayerProcess& p : Running()) {
        if (std::find(ours.begin(), ours.end(), p.Pid) == ours.end()) others.push_back(p);
    }
    return others;
}

// Waits until no player process but ours runs. Shared budget of the whole test program, so
// that a process that never ends fails the cases at once rather than at the test's timeout.
inline bool WaitUntilAlone(const std::vector<pid_t>& ours) {
    static auto budget = std::chrono::steady_clock::duration(std::chrono::seconds(120));
    for (;;) {
        const std::vector<PlayerProcess> others = Others(ours);
        if (others.empty()) return true;
        if (budget <= std::chrono::steady_clock::duration::zero()) {
            ADD_FAILURE() << "another player process keeps running: " << others[0].Name << " (pid "
                          << others[0].Pid << ")";
            return false;
        }
        const auto before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        budget -= std::chrono::steady_clock::now() - before;
    }
}

// Watches the process list while a run goes on and remembers every player process seen.
class Watch {
  public:
    Watch()
        : Thread([this] {
              while (!Stop) {
                  for (const PlayerProcess& p : Running())
                      Record(p.Pid, getpgid(p.Pid));
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Watch() { End(); }
    void End() {
        Stop = true;
        if (Thread.joinable()) Thread.join();
    }
    // Whether a player process other than ours (by process, or by process group when
    // ourGroup is above 0) was seen; call after End.
    bool SawOthers(const std::vector<pid_t>& ours, pid_t ourGroup = -1) const {
        for (const auto& [pid, group] : Seen) {
            const bool mine = std::find(ours.begin(), ours.end(), pid) != ours.end() ||
                              (ourGroup > 0 && group == ourGroup);
            if (!mine) return true;
        }
        return false;
    }

  private:
    void Record(pid_t pid, pid_t group) {
        for (const auto& seen : Seen) {
            if (seen.first == pid) return;
        }
        Seen.emplace_back(pid, group);
    }
    std::vector<std::pair<pid_t, pid_t>> Seen; // written by the watching thread until End
    std::atomic<bool> Stop{false};
    std::thread Thread;
};

// Keeps the tests of every tree on this machine that run the player from running at once.
class MachineLock {
  public:
    // Several test runs on one machine take turns: patience is how long a run may wait for
    // all the others.
    explicit MachineLock(std::chrono::seconds patience = std::chrono::seconds(600)) {
        File = open("/tmp/tindor-player-process-tests.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (File < 0) return; // without it, the watch alone tells a disturbed run
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (flock(File, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "another test run holds the player process lock";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~MachineLock() {
        if (File >= 0) close(File);
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

  private:
    int File = -1;
};

} // namespace other_players
