// The render callback: copies the next block out of the bank being rendered, moves to the
// other bank when it runs out, and moves NowPlaying on at the byte where the next track
// begins. Runs on the device's thread; never waits, allocates, locks or touches a file.
#pragma once
#include <cstdint>

// Registered as "AsioProc()". Returns the bytes written to block.
uint32_t AsioProc(int32_t input, int32_t channel, void* block, uint32_t length, void* user);
