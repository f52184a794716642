// The one way out of the player.
#pragma once

using ReleaseProcedure = void (*)(void* resource);

// Records what Shutdown releases; released newest first. Main thread, before other threads
// exist or while they cannot touch the registration.
void RegisterForShutdown(ReleaseProcedure release, void* resource);

// Releases in reverse order of creation, then ends the process at once with exit code 0:
// no static destructor runs beside another thread. Does not stop playback or free the
// engine: callers that can be playing do that first.
[[noreturn]] void Shutdown();
