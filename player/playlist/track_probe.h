// The playlist's operations: probing a file into the working entry, appending, emptying,
// moving and removing entries. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "player/playlist/playlist_state.h"

// Filled by the probe and the CUE reader; AddTrack appends a copy. Fields a probe does not
// set keep the previous values.
extern TrackEntry WorkingEntry;

// Fills WorkingEntry from one audio file; true when the caller is to call AddTrack. A CUE
// sheet is handed to ReadCueSheet, which appends its own tracks, and gives false.
// playbackActive is passed on to the appends of a sheet.
bool ProbeAudioFile(const std::string& path, const std::string& extension, bool playbackActive);
// Appends a copy of WorkingEntry (nothing when 96 entries are held), draws its row and the
// total time, paints the first entry's cover unless playback is active, then takes one
// pending event without acting on it.
void AddTrack(bool playbackActive);
void EmptyPlaylist();
// direction 1: with the entry above; 2: with the entry below.
void MoveTrack(uint8_t direction, int32_t index);
void RemoveSelectedTrack();
// "Error of the file '<name.ext>'": a file that cannot be used.
void ShowFileError(const std::string& path);
// "Sample rate too match.": a rate the device does not play.
void ShowRateRefusal();
// A decode-only float stream of the file, chosen by its extension; 0 on failure.
uint32_t OpenProbeStream(const std::string& path);

// "  3:07": minutes padded to 3 with spaces (over 3 digits: the first 3), seconds to 2.
std::string DurationText(int64_t seconds);
// The title cut to its first 90 characters (UTF-16 units; a pair is never split).
std::string ListTitleOf(const std::string& title);
// "44.1 kHz": the rate in kHz with one decimal.
std::string RateText(int32_t rate);
