// The state the entry procedure creates for playback: the semaphore, the loader's priority
// and the output gain. The playlist and the mark queue are fixed storage of their own parts.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/os/threads.h"

// Released by the render callback once per call, taken by the loading thread before it opens
// each track. Created before any thread that uses it starts.
extern os::Semaphore* BufferSemaphore;
// Priority of the loading thread on the 1..32 scale: 4, below normal.
extern uint8_t LoaderPriority;
// Linear output gain: set by the main thread, read by the render callback.
extern std::atomic<float> OutputGain;

// Creates the semaphore and sets LoaderPriority and OutputGain; the semaphore is released by
// Shutdown. False when the semaphore cannot be created.
bool CreatePlayerState();
