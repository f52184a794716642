// A URL source's transfer: appended by libcurl's thread, read by the source's user.
#pragma once

#include "outside/vexo/source.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vexo {

struct Download {
    std::mutex lock; // guards everything below but the thread and cancel
    std::condition_variable changed;
    std::vector<uint8_t> data;
    uint64_t total = ~uint64_t(0); // bytes the server announced, from the start offset
    bool connected = false;        // a successful response has begun
    bool finished = false;         // the transfer is over (done or failed)
    int32_t error = 0;             // why the transfer could not start
    uint64_t skip = 0;             // bytes to drop when a server ignores the range
    VexoDownloadProc proc = nullptr;
    void* user = nullptr;
    std::string url;
    uint32_t offset = 0;
    std::atomic<bool> cancel{false};
    std::thread thread;
};

} // namespace vexo
