// The loading thread: opens the playlist's tracks through the engine and decodes them back to
// back into the two banks, one chunk ahead of the render callback.
#pragma once
#include <cstdint>
#include <string>

#include "player/playback/playback_state.h"

// Opens entry index as CurrentStream and records its mark (queued, or NowPlaying when called
// before the loading thread runs). An index that names no entry opens nothing.
void LoadTrack(int32_t index);
// Opens the next entry of the sequence, if any.
void LoadNextTrack();
// The file can be opened for reading (it is opened and closed again).
bool FileIsReadable(const std::string& path);
// Decodes up to one chunk into StagingBuffer; returns the fill count. With growing, each read
// is also copied into that bank at once and its size published as it grows.
int64_t FillStaging(PlaybackBlock* growing = nullptr);
// The loading thread's procedure, registered as "AudioThread()".
void AudioThread(void* argument);

// Releases CurrentStream as a finished track is released (stop, free), when it is not 0.
void ReleaseCurrentStream();
// Reads are cut into pieces of this size, so that a stop request is seen within one read.
constexpr uint32_t LargestLoaderRead = 1 << 20;
