// Placeholders for the render callback and the loading thread, registered until the playback
// code that replaces them lands. They do nothing harmful if called: the callback delivers no
// data (which ends playback), the loading thread ends at once.
#pragma once
#include <cstdint>

uint32_t PlaceholderAsioProc(int32_t input, int32_t channel, void* block, uint32_t length,
                             void* user);
void PlaceholderAudioThread(void* argument);
