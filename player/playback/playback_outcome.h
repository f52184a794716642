// How the last sequence ended, for the tools that drive whole sessions. Main thread only.
#pragma once
#include <cstdint>

enum class PlaybackOutcome : uint8_t {
    None,          // nothing has ended since the last start
    Completed,     // every entry was played to its end
    EndedEarly,    // a later entry could not be opened, or a read failed
    CouldNotStart, // no stream, an empty first chunk, or the device refused
    Underrun,      // the callback ran dry while data was still to come
    DeviceStopped, // the device stopped by itself
    Stopped,       // the stop or next command, or a stop from outside
};
extern PlaybackOutcome LastOutcome;
