// Loading the deployed engine libraries and filling the binding table.
#pragma once
#include <string>

struct BindingFailure {
    const char* Title;
    std::string Text;
};

// Loads "vexo.dll", "vexa.dll", "vexu.dll", "vxaa.dll" from folder in that order and resolves
// every entry point of Engine, then asks the engine for its error code. Stops at the first
// failure and answers false with its message; a library that loads without all its entry
// points counts as one that does not load. Loaded libraries are left to Shutdown.
bool BindLibrariesFrom(const std::string& folder, BindingFailure& failure);
// From EngineFolder; returns only when everything is bound, else shows the message (a plain
// box) and shuts down.
void BindEngineLibraries();

// Test builds record each library loaded; null in the player.
extern void (*BindingTrace)(const char* libraryName);
