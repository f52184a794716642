/*
 * Keeps a small fixed table of names and procedure pointers, searched from the front by both
 * registering and finding. Registering a known name again replaces its procedure in place.
 */
#include "player/shell/procedure_registry.h"

#include <string>

namespace {

struct RegistryEntry {
    std::string Name;
    RegisteredProcedure Procedure;
};

constexpr int RegistryCapacity = 2;
RegistryEntry Registry[RegistryCapacity];
int RegistrySize = 0;

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters by hand, so the result does not depend on the locale; other bytes
        // must match exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

void RegisterProcedure(std::string_view name, RegisteredProcedure procedure) {
    for (int i = 0; i < RegistrySize; ++i) {
        if (SameName(Registry[i].Name, name)) {
            Registry[i].Procedure = procedure;
            return;
        }
    }
    // With both places taken, a further new name is ignored.
    if (RegistrySize < RegistryCapacity) Registry[RegistrySize++] = {std::string(name), procedure};
}

RegisteredProcedure FindProcedure(std::string_view name) {
    for (int i = 0; i < RegistrySize; ++i) {
        if (SameName(Registry[i].Name, name)) return Registry[i].Procedure;
    }
    return nullptr;
}
