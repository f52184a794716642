// CUE sheets: one playlist entry per audio track, with its byte range in its file's decoded
// stream. Main thread only.
#pragma once
#include <cstdint>
#include <string>

// Appends the sheet's tracks through AddTrack; stops where the sheet cannot be followed,
// keeping the tracks appended before. A FILE that cannot be used gives the "Error of the
// file" box, a rate the device does not play the "Sample rate too match." box (once).
void ReadCueSheet(const std::string& path, bool playbackActive);
// "mm:ss:ff" (CD frames of 1/75 s) to a byte offset at the rate, 8 bytes a frame.
int64_t CueTimeToBytes(const std::string& time, int32_t rate);
