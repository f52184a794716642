// The test build of the player: the same entry, linked with the headless GUI backend, and a
// trace beside the executable ("startup-trace.txt": one line per library loaded, then
// "hand-over"), so that tests can tell a completed start from an early exit. After the
// hand-over it follows the script that TINDOR_TEST_SCRIPT names, if any, and appends the
// script's observations to the same trace.
#include <cstdlib>
#include <string>

#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "player/flow/entry.h"
#include "player/flow/test_script.h"
#include "player/shell/binding.h"

namespace {

std::string Trace;

void WriteTrace(const std::string& line) {
    Trace += line + "\n";
    os::ReplaceFileSafely(os::ExecutableFolder() + "startup-trace.txt", Trace.data(), Trace.size());
}

void TraceLibrary(const char* name) {
    WriteTrace(std::string("loaded ") + name);
}
void TraceHandOver() {
    WriteTrace("hand-over");
    if (const char* script = std::getenv("TINDOR_TEST_SCRIPT"); script != nullptr && *script)
        StartTestScript(script, WriteTrace);
}

} // namespace

int main() {
    BindingTrace = TraceLibrary;
    HandOverTrace = TraceHandOver;
    RunPlayer();
}
