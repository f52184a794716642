// The procedure registry, the playback state of the entry procedure, and Shutdown.
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "player/shell/player_state.h"
#include "player/shell/procedure_registry.h"
#include "player/shell/shutdown.h"

// Allocations without exceptions fail while this is set, as they would with no memory left.
bool RefuseNothrowAllocations = false;

// Replaces the global nothrow form for the whole test program. It forwards to the ordinary
// operator new, so the usual delete still matches, and it turns an exception into null because the
// function is noexcept.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (RefuseNothrowAllocations) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

void RenderStandIn() {}
void LoaderStandIn() {}
// The registry tests only compare these pointers and never call through them, so the cast from
// another function type does no harm.
const auto Asio = reinterpret_cast<RegisteredProcedure>(&RenderStandIn);
const auto Loader = reinterpret_cast<RegisteredProcedure>(&LoaderStandIn);

// The registry is shared by the whole process, so the tests call this first to get both names to
// known values.
void RegisterBoth() {
    RegisterProcedure("AsioProc()", Asio);
    RegisterProcedure("AudioThread()", Loader);
}

TEST(ProcedureRegistry, FindsBothNamesWithoutRegardToCase) {
    RegisterBoth();
    EXPECT_EQ(FindProcedure("AsioProc()"), Asio);
    EXPECT_EQ(FindProcedure("asioproc()"), Asio);
    EXPECT_EQ(FindProcedure("ASIOPROC()"), Asio);
    EXPECT_EQ(FindProcedure("AudioThread()"), Loader);
    EXPECT_EQ(FindProcedure("audiothread()"), Loader);
    EXPECT_EQ(FindProcedure("AsioProc"), nullptr) << "the parentheses belong to the name";
    EXPECT_EQ(FindProcedure("AudioThread( )"), nullptr);
    EXPECT_EQ(FindProcedure(""), nullptr);
}

TEST(ProcedureRegistry, RegisteringAgainReplacesWhateverTheCase) {
    RegisterBoth();
    // Any function with an address of its own will do as a third value; this one is never called
    // through the pointer.
    const auto other = reinterpret_cast<RegisteredProcedure>(&RegisterBoth);
    RegisterProcedure("AUDIOTHREAD()", other);
    EXPECT_EQ(FindProcedure("AudioThread()"), other);
    EXPECT_EQ(FindProcedure("AsioProc()"), Asio);
    // Replaces the upper-case entry by the usual spelling, and leaves the registry as other tests
    // expect it.
    RegisterBoth();
    EXPECT_EQ(FindProcedure("AudioThread()"), Loader);
}

TEST(PlayerState, StartsWithItsValues) {
    ASSERT_TRUE(CreatePlayerState());
    ASSERT_NE(BufferSemaphore, nullptr);
    // A timeout of 0 only polls, so the test does not block on an empty semaphore.
    EXPECT_FALSE(os::WaitSemaphore(BufferSemaphore, 0)) << "initial count 0";
    os::SignalSemaphore(BufferSemaphore);
    EXPECT_TRUE(os::WaitSemaphore(BufferSemaphore, 0));
    EXPECT_EQ(LoaderPriority, 4);
    EXPECT_EQ(OutputGain.load(), 0.0f);
}

TEST(PlayerState, ReportsASemaphoreThatCannotBeMade) {
    RefuseNothrowAllocations = true;
    const bool created = CreatePlayerState();
    // Cleared before the checks so that only CreatePlayerState meets the refusal.
    RefuseNothrowAllocations = false;
    EXPECT_FALSE(created);
    // Null even if an earlier test in this process had left a semaphore here.
    EXPECT_EQ(BufferSemaphore, nullptr);
}

// What Shutdown does is seen from outside: a child registers three resources and shuts down.
int ReportPipe = -1;
void Report(const char* text) {
    // A failed write ends the child with 3, which the parent sees as a wrong exit status. _exit
    // also skips static destructors.
    if (write(ReportPipe, text, std::char_traits<char>::length(text)) < 0) _exit(3);
}
void ReleaseOne(void* name) {
    Report(static_cast<const char*>(name));
}
struct StaticWitness {
    // Runs only if the child leaves by a path that destroys statics, and its text would then spoil
    // the expected string.
    ~StaticWitness() { Report("static destructor"); }
};

TEST(Shutdown, ReleasesInReverseOrderAndExitsWithZeroAtOnce) {
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipes[0]);
        ReportPipe = pipes[1];
        // Constructed when control first passes here, which happens only in the child, so the
        // parent never reports from it.
        static StaticWitness witness;
        RegisterForShutdown(ReleaseOne, const_cast<char*>("first "));
        RegisterForShutdown(ReleaseOne, const_cast<char*>("second "));
        RegisterForShutdown(ReleaseOne, const_cast<char*>("third "));
        Shutdown();
    }
    // The parent must drop its own write end, or the read loop would never see the end of the
    // pipe.
    close(pipes[1]);
    std::string reported;
    char buffer[256];
    for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;)
        reported.append(buffer, n);
    close(pipes[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // An exact match: it checks the reverse order and also that the static destructor did not
    // report.
    EXPECT_EQ(reported, "third second first ");
}

} // namespace
