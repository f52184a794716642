// CUE sheets: one playlist entry per audio track, with its byte range in its file's decoded
// stream. Main thread only.
#pragma once
#include <cstdint>
#include <string>

// Appends the sheet's tracks through AddTrack; stops silently where the sheet cannot be
// followed, keeping the tracks appended before.
void ReadCueSheet(const std::string& path, bool playbackActive);
// "mm:ss:ff" (CD frames of 1/75 s) to a byte offset at the rate, 8 bytes a frame.
int64_t CueTimeToBytes(const std::string& time, int32_t rate);
