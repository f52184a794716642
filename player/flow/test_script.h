// The test build's scripted input: a file of steps, one a line, fed to the headless runtime
// from its idle hook. Only the test build reads it (see README.md for the steps).
#pragma once
#include <string>

using ScriptTrace = void (*)(const std::string& line);

// Reads the script and runs its steps as the program waits for events; observations go to
// trace. A script that cannot be read, or that runs out while the program still waits for
// input, is traced ("script unreadable", "script ran out") and the process ends with 3.
void StartTestScript(const std::string& path, ScriptTrace trace);
