#include "player/flow/entry.h"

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
    // Without a display there is no way to say anything: end as every refused start does.
    if (!gui::InitGui()) Shutdown();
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
