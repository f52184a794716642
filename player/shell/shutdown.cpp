#include "player/shell/shutdown.h"

#include <atomic>
#include <cstdlib>

namespace {

struct Registration {
    ReleaseProcedure Release;
    void* Resource;
};

// Fixed: Shutdown runs on every path, including those where allocating could fail.
constexpr int MaxRegistrations = 64;
Registration Registrations[MaxRegistrations];
int RegistrationCount = 0;
std::atomic<bool> ShuttingDown{false};

} // namespace

void RegisterForShutdown(ReleaseProcedure release, void* resource) {
    if (RegistrationCount < MaxRegistrations) {
        Registrations[RegistrationCount++] = {release, resource};
    }
}

void Shutdown() {
    // A release procedure that ends in Shutdown again, or a second thread, only exits.
    if (!ShuttingDown.exchange(true)) {
        while (RegistrationCount > 0) {
            const Registration r = Registrations[--RegistrationCount];
            r.Release(r.Resource);
        }
    }
    std::_Exit(0);
}
