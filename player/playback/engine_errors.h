// The engine's error codes in words, for the user.
#pragma once
#include <cstdint>
#include <string>

std::string EngineErrorText(int32_t code);
// A box titled "Error" with the error icon, not system-modal; returns when it is closed.
// Any thread may call it: the GUI layer shows boxes of other threads on the main thread.
void ShowEngineError(int32_t code);
