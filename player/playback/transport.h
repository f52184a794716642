// Transport control, volume and fades, and the progress display. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "platform/gui/gui.h"

// The three playback blocks, allocated once at start-up from zero-filled memory and kept.
// False when the memory cannot be had.
bool AllocatePlaybackBlocks();
// Registers the render callback "AsioProc()" and the loading thread "AudioThread()".
void RegisterPlaybackProcedures();

// True from a successful StartPlayback until the sequence is stopped.
bool PlaybackActive();

void StartPlayback();
void StopPlayback();
void StopSequence();
void NextTrack();
void PausePlayback();
void ResumePlayback();
// Timer 119: the loader has reached the end of the data.
void CheckPlaybackEnd();
void ResetTransportButtons();
// The window event StopPlayback takes to keep the windows painted, for the main loop to handle
// next; Kind EventNone when there is none.
gui::Event TakeDeferredEvent();
void EraseProgressPanel();
// The name of the output device as the listener chose it; asks the library when the start
// skipped the choice.
std::string OutputDeviceName();

// The slider position, 4..190; 190 is full volume.
extern int64_t VolumePosition;
void SetMasterVolume(float level);
void FadeOut();
void FadeDown();
void FadeUp();
void SetVolumePosition(int64_t position);
int64_t VolumeFromMainSlider();

// Timer 117, every 200 ms.
void UpdateProgress();
