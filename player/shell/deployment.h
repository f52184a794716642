// Writing the carried engine libraries into their hidden folder under the local
// application-data folder.
#pragma once
#include <cstdint>
#include <string>

#include "platform/os/files.h"
#include "player/engine/carried_libraries.h"

// "<local application data>/Quorvane/tx20/"; set by deployment, read by binding.
extern std::string EngineFolder;

using AttributeReader = bool (*)(const std::string& path, uint32_t& attributes);

// Deploys under appData (which ends with "/"): creates "Quorvane" (never hidden) and
// "Quorvane/tx20" (hidden), and writes every library whose file differs from its image
// (size, then bytes), as a new file renamed into place, marked system and hidden. Never fails
// visibly. The folder's attributes are read through readAttributes (tests make that read fail).
void DeployLibraries(const std::string& appData, const CarriedLibrary* libraries, int count,
                     AttributeReader readAttributes = os::ReadAttributes);
// With the local application-data folder and the carried images.
void DeployEngineLibraries();
