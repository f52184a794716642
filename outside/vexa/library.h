// The state behind the exported calls. One control thread at a time (the player's main
// thread) calls them; IsStarted and ChannelSetVolume may come from any thread and touch only
// the atomics of the renderer.
#ifndef VEXA_LIBRARY_H
#define VEXA_LIBRARY_H

#include "outside/vexa/device_list.h"

#include <memory>
#include <vector>

namespace vexa {

struct Library {
    std::vector<DeviceEntry> devices;
    bool listed = false;
    bool unicode = false;
    std::unique_ptr<Device> device; // while initialised
    int32_t index = -1;
    double rate = 0; // from SetRate; 0 takes the device's default
};

Library& TheLibrary();
Renderer& TheRenderer();

// The calling thread's error code of its last call.
int32_t Fail(int32_t code); // returns 0
int32_t Succeed();          // returns 1
int32_t LastError();

// Runs a call, turning an escaped exception (memory) into an error.
template <typename Call> int32_t Guarded(Call call) {
    try {
        return call();
    } catch (...) {
        return Fail(kErrorMemory);
    }
}

} // namespace vexa

#endif
