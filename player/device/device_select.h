// Probing, confirming and choosing the output device, and the cursor hit tests every window
// decides its clicks with. Main thread only. The output library must report names in UTF-16
// (Vexa_ASIO_SetUnicode(1)) and have no device open: probing opens and frees each one.
#pragma once
#include <cstdint>

#include "player/device/device_state.h"

void ReadCursorPosition();
bool CursorOverGadget(int gadget);
bool CursorInWindow(int window);

// Fills the entry's rate flags and, with the channel scan, its SecondPairChannel.
void ProbeDevice(DeviceEntry& entry, int index, bool scanChannels);
// True when the stored driver is present with the stored rate flags; sets SelectedDevice,
// OutputDevice and OutputPair (the stored pair) then. Otherwise OutputPair is 0: a start
// that skips the selection without a confirmed device plays on the first pair.
bool ConfirmStoredDevice();
// The device window (21); returns after a choice (SelectedDevice, OutputDevice, OutputPair),
// ends the program when left without one. SaveSettings(SelectedSettingsDevice()) stores it.
void ChooseOutputDevice();
