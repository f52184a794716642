// Probing, confirming and choosing the output device, and the cursor hit tests every window
// decides its clicks with. Main thread only.
#pragma once
#include <cstdint>

#include "player/device/device_state.h"

void ReadCursorPosition();
bool CursorOverGadget(int gadget);
bool CursorInWindow(int window);

// Fills the entry's rate flags and, with the channel scan, its SecondPairChannel.
void ProbeDevice(DeviceEntry& entry, int index, bool scanChannels);
// True when the stored driver is present with the stored rate flags; sets SelectedDevice
// and OutputDevice then.
bool ConfirmStoredDevice();
// The device window (21); returns after a choice, ends the program when left without one.
void ChooseOutputDevice();
