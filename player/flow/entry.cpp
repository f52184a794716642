#include "player/flow/entry.h"

#include <cstdio>

#include "platform/gui/gui.h"
#include "player/flow/startup_sequence.h"
#include "player/playback/transport.h"
#include "player/shell/binding.h"
#include "player/shell/deployment.h"
#include "player/shell/player_state.h"
#include "player/shell/shutdown.h"
#include "player/shell/system_checks.h"

void (*HandOverTrace)() = nullptr;

namespace {

void ReleaseGui(void*) {
    gui::EndGui();
}

} // namespace

void RunPlayer() {
    // Without a display no box can be shown: one line for a user who started it from a shell,
    // then the end every refused start has.
    if (!gui::InitGui()) {
        std::fputs("Tindor light needs a graphical desktop (X11, or Wayland with XWayland): no "
                   "display could be opened.\n",
                   stderr);
        Shutdown();
    }
    RegisterForShutdown(ReleaseGui, nullptr);
    RegisterPlaybackProcedures();
    CheckSystemRequirements();
    CheckSingleInstance();
    DeployEngineLibraries();
    BindEngineLibraries();
    if (!CreatePlayerState()) Shutdown();
    if (HandOverTrace != nullptr) HandOverTrace();
    RunStartupSequence();
}
