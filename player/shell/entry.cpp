#include "player/shell/entry.h"

#include "platform/gui/gui.h"
#include "player/shell/binding.h"
#include "player/shell/deployment.h"
#include "player/shell/player_state.h"
#include "player/shell/procedure_registry.h"
#include "player/shell/shutdown.h"
#include "player/shell/system_checks.h"

void (*HandOverTrace)() = nullptr;

namespace {

void ReleaseGui(void*) {
    gui::EndGui();
}

// Where the start-up sequence takes over; until it exists, start-up ends here.
[[noreturn]] void HandOver() {
    if (HandOverTrace != nullptr) HandOverTrace();
    Shutdown();
}

} // namespace

void RunPlayer() {
    // Without a display there is no way to say anything: end as every refused start does.
    if (!gui::InitGui()) Shutdown();
    RegisterForShutdown(ReleaseGui, nullptr);
    RegisterPlayerProcedures();
    CheckSystemRequirements();
    CheckSingleInstance();
    DeployEngineLibraries();
    BindEngineLibraries();
    if (!CreatePlayerState()) Shutdown();
    HandOver();
}
