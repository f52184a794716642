// Procedures that other threads run, looked up by name: "AsioProc()" (the render callback)
// and "AudioThread()" (the loading thread). Filled once at start-up, read without a lock.
#pragma once
#include <string_view>

using RegisteredProcedure = void (*)(); // cast back to its own type by the caller

// Letter case is ignored; the parentheses belong to the name.
void RegisterProcedure(std::string_view name, RegisteredProcedure procedure);
RegisteredProcedure FindProcedure(std::string_view name); // null when absent
