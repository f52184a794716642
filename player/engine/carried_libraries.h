// The four engine libraries carried inside the player's image, in the order they are written.
#pragma once
#include <cstddef>
#include <cstdint>

struct CarriedLibrary {
    const char* Name;     // file name in the engine folder
    const uint8_t* Image; // null when this build carries no image of it
    size_t Length;
};

constexpr int CarriedLibraryCount = 4;
// "vexa.dll", "vexo.dll", "vexu.dll", "vxaa.dll".
extern const CarriedLibrary CarriedLibraries[CarriedLibraryCount];
