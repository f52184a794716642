// The test build of the player, run as a process: each case copies it under a name into its
// own folder (the settings file would live beside it), with its own home, and reads what the
// run left behind: the engine folder, the message boxes the headless backend recorded, and the
// build's start-up trace (libraries loaded, "hand-over" once start-up has completed). A start
// that completes is left by a script: Space skips the device selection, then the main window
// is closed.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

#include "tests/player/shell/engine_scratch.h"
#include "tests/player/shell/other_players.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using scratch::Bytes;

constexpr uint32_t Hidden = os::AttributeHidden;
constexpr uint32_t SystemHidden = os::AttributeSystem | os::AttributeHidden;
// Alphabetical, not the order of loading; that order is in Completed.
const char* const LibraryNames[] = {"vexa.dll", "vexo.dll", "vexu.dll", "vxaa.dll"};

// One line of the headless record: title, text and style, separated by tabs.
struct Box {
    std::string Title, Text;
    uint32_t Style;
};

// A silent end shows as exit code 0 with both lists empty.
struct RunResult {
    int ExitCode = -1; // -1: did not exit normally
    std::vector<Box> Boxes;
    std::vector<std::string> Trace;
};

// argv and envp hold pointers into path and the caller's strings, which stay alive until
// posix_spawn returns. Both arrays need a null at the end. Returns -1 when the process could not
// be started.
pid_t Spawn(const fs::path& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment) {
    std::vector<char*> argv, envp;
    std::string path = program.string();
    argv.push_back(path.data());
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

int WaitExit(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, 0 means that the child is still running, so the loop can watch the deadline as
    // well.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this wait is short; it reaps the child so that no dead
            // process stays in the list.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the player did not end within " << limit.count() << " s";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A player that a signal ended gives -1 as well, so a crash cannot pass for exit code 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CopyExecutable(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all);
}

// A file that does not exist gives an empty list, and a run that ended silently is recognised by
// that.
std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class Startup : public testing::Test {
  protected:
    void SetUp() override {
        Root = scratch::MakeFolder("startup");
        std::ofstream(Root / "leave.txt") << "await window 2\nkey Space\nawait window 1\nclose 1\n";
        for (const char* name : LibraryNames) {
            // Read up front as the reference for deployed files and as the pattern that
            // CarryInstead looks for. Whether each one was found is left to RequireLibraries, so
            // cases that load nothing can run without them.
            Carried[name] = scratch::ReadBytes(fs::path(TINDOR_LIB_DIR) / name);
        }
    }

    // The cases that bind compare with the libraries this tree builds and carries.
    void RequireLibraries() {
        for (const char* name : LibraryNames) {
            ASSERT_FALSE(Carried[name].empty()) << name << " is not built";
        }
    }
    void TearDown() override {
        if (StandIn > 0) {
            kill(StandIn, SIGKILL);
            waitpid(StandIn, nullptr, 0);
        }
        fs::remove_all(Root);
    }

    fs::path Data() const { return Root / "data"; }
    fs::path Maker() const { return Data() / "Quorvane"; }
    // The folder the player deploys its libraries to, inside the data folder that Environment
    // hands it.
    fs::path Engine() const { return Maker() / "tx20"; }

    std::vector<std::string> Environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // Inherited values are dropped before new ones are added; with a name listed twice,
            // the player could pick up the user's own folders.
            if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") ||
                entry.starts_with("TINDOR_HEADLESS_RECORD=") ||
                entry.starts_with("TINDOR_TEST_SCRIPT=")) {
                continue;
            }
            env.push_back(entry);
        }
        env.push_back("HOME=" + (Root / "home").string());
        // DataHome replaces the data folder for the player only; Data(), Maker() and Engine()
        // still point below Root.
        env.push_back("XDG_DATA_HOME=" + (DataHome.empty() ? Data() : DataHome).string());
        env.push_back("TINDOR_HEADLESS_RECORD=" + (Root / "boxes.txt").string());
        env.push_back("TINDOR_TEST_SCRIPT=" + (Root / "leave.txt").string());
        return env;
    }

    // Copies the player under the given name, patches in replaced libraries, and runs it until the
    // outcome can be trusted or five attempts are used up. Data that a case placed beforehand is
    // kept.
    RunResult Start(const std::string& name) {
        const fs::path program = Root / "bin" / name;
        CopyExecutable(TINDOR_TEST_BUILD, program);
        for (const auto& [library, image] : CarriedInstead)
            CarryInstead(program, library, image);
        fs::create_directories(Root / "home");
        // Must be known before the first attempt, since a run that deploys creates the folder
        // itself.
        const bool freshData = !fs::exists(Data());
        for (int attempt = 1;; ++attempt) {
            // Records of an earlier attempt or an earlier start would otherwise be read as this
            // run's result.
            fs::remove(Root / "boxes.txt");
            fs::remove(Root / "bin" / "startup-trace.txt");
            if (!other_players::WaitUntilAlone({StandIn})) return {};
            // Started before the player, so that a foreign process already present at its instance
            // check is seen too.
            other_players::Watch watch;
            pid_t pid = -1;
            RunResult result = RunOnce(program, pid);
            // The watching thread writes its list without a lock, so it has to be joined before
            // SawOthers reads the list.
            watch.End();
            // Another test's player beside this one may have been counted by the instance
            // check. A start that went on over existing data counted itself alone; any
            // other outcome proves nothing then and is run again, from the same data.
            const bool refused = result.Trace.empty() && result.Boxes.empty();
            // Suppose a foreign player was seen on attempt 2. With a fresh data folder the run is
            // repeated whatever its outcome; with existing data it is repeated only if it left
            // neither trace nor box. Attempt 5 is returned as it stands.
            if (!watch.SawOthers({pid, StandIn}) || attempt == 5 || (!refused && !freshData)) {
                for (const Box& box : result.Boxes) {
                    // Names the real cause on a weak machine, where the case's own checks would
                    // only report an unexpected box.
                    if (box.Title == "System") {
                        ADD_FAILURE() << "this machine is below the player's minimum: " << box.Text;
                    }
                }
                return result;
            }
            // Removes what this attempt deployed, so that the next one also starts without data.
            // Data prepared by the case is never deleted here.
            if (freshData) fs::remove_all(Data());
        }
    }

    // The process id goes back through the reference because Start needs it to tell this player
    // from others in the watch.
    RunResult RunOnce(const fs::path& program, pid_t& pid) {
        RunResult result;
        pid = Spawn(program, {}, Environment());
        EXPECT_GT(pid, 0);
        if (pid <= 0) return result;
        result.ExitCode = WaitExit(pid, std::chrono::seconds(60));
        // Both files are read after the process has ended, so they are no longer being written.
        for (const std::string& line : Lines(Root / "boxes.txt")) {
            std::istringstream fields(line);
            Box box;
            std::string style;
            std::getline(fields, box.Title, '\t');
            std::getline(fields, box.Text, '\t');
            std::getline(fields, style);
            box.Style = uint32_t(std::stoul(style));
            result.Boxes.push_back(box);
        }
        result.Trace = Lines(Root / "bin" / "startup-trace.txt");
        return result;
    }

    // A copy of sleep under a player's name; it ends with this test program at the latest.
    void StartStandIn(const std::string& name) {
        const fs::path program = Root / "stand-in" / name;
        CopyExecutable("/bin/sleep", program);
        // Taken before the fork, so the child can tell whether its parent has already gone.
        const pid_t parent = getpid();
        StandIn = fork();
        ASSERT_GE(StandIn, 0);
        if (StandIn == 0) {
            // The signal covers only a parent that dies after this call. If it died between fork
            // and here, the parent id has changed, and the next line ends the child.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            execl(program.c_str(), program.c_str(), "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until the process list shows it under its own name; a busy machine may take a while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            // Until exec has taken place the link still names this test program. The error
            // overload gives an empty path on failure, so the loop just tries again.
            if (fs::read_symlink("/proc/" + std::to_string(StandIn) + "/exe", error) == program) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the stand-in did not start";
    }

    // Writes a library into the engine folder ahead of the start, as if an earlier deployment had
    // left it there.
    void Place(const std::string& name, const Bytes& bytes) {
        fs::create_directories(Engine());
        scratch::WriteBytes(Engine() / name, bytes);
    }

    // Deployment rewrites whatever differs from the carried images, so another library is
    // brought in as the player's own: its image is overwritten in the copy of the program.
    void CarryInstead(const fs::path& program, const std::string& library, const Bytes& image) {
        const Bytes& carried = Carried[library];
        // The lengths must match, because a longer or shorter image would move or overwrite the
        // program bytes behind it.
        ASSERT_EQ(image.size(), carried.size());
        Bytes bytes = scratch::ReadBytes(program);
        // The library lies in the program as one unbroken run of bytes, and the first place where
        // all of them match is overwritten.
        const auto at =
            std::search(bytes.begin(), bytes.end(),
                        std::boyer_moore_horspool_searcher(carried.begin(), carried.end()));
        ASSERT_NE(at, bytes.end()) << library << " is not carried byte for byte";
        std::copy(image.begin(), image.end(), at);
        scratch::WriteBytes(program, bytes);
    }

    // A stand-in padded to the carried library's length, so that it takes the image's place.
    Bytes PaddedStandIn(const std::string& file, const std::string& replaces) {
        Bytes image = scratch::ReadBytes(fs::path(TINDOR_STAND_IN_DIR) / file);
        EXPECT_FALSE(image.empty());
        EXPECT_LE(image.size(), Carried[replaces].size()) << "the stand-in must not be longer";
        // Zeros behind the end of a shared library belong to none of its segments, so it still
        // loads.
        image.resize(Carried[replaces].size(), 0);
        return image;
    }

    // Gives the lines in trace form, so "vexo.dll" becomes "loaded vexo.dll"; the order of the
    // names is the expected order of loading.
    static std::vector<std::string> Loaded(std::initializer_list<const char*> names) {
        std::vector<std::string> lines;
        for (const char* name : names)
            lines.push_back(std::string("loaded ") + name);
        return lines;
    }

    other_players::MachineLock Lock; // held for the whole case, stand-ins included
    fs::path Root;
    fs::path DataHome;                           // in place of Data() when set
    std::map<std::string, Bytes> CarriedInstead; // library name: image the program carries
    std::map<std::string, Bytes> Carried;
    pid_t StandIn = -1;
};

// The full trace of a good start. A start that fails lacks "hand-over" and may lack the later
// libraries.
const std::vector<std::string> Completed = {"loaded vexo.dll", "loaded vexa.dll", "loaded vexu.dll",
                                            "loaded vxaa.dll", "hand-over"};

TEST_F(Startup, FreshHomeGetsHiddenFolderAndFourSystemHiddenLibraries) {
    // An ASSERT inside a helper leaves only the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(RequireLibraries());
    const RunResult run = Start("Tindor light");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Boxes.empty());
    EXPECT_EQ(run.Trace, Completed);
    EXPECT_EQ(scratch::Attributes(Engine()), Hidden);
    EXPECT_EQ(scratch::Attributes(Maker()), 0) << "the maker folder is never hidden";
    for (const char* name : LibraryNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(scratch::ReadBytes(Engine() / name), Carried[name]);
        EXPECT_EQ(scratch::Attributes(Engine() / name), SystemHidden);
    }
    EXPECT_FALSE(fs::exists(Root / "bin" / "lp.is")) << "start-up alone writes no settings";
}

TEST_F(Startup, EveryProductNameAndTheMarkerStart) {
    ASSERT_NO_FATAL_FAILURE(RequireLibraries());
    for (const char* name : {"Tindor", "Tindor-lp-light", "Tindor light tdr-test-build"}) {
        SCOPED_TRACE(name);
        // Only the program folder is cleared. The data stays, so the second and third names start
        // over libraries that are already deployed.
        fs::remove_all(Root / "bin");
        const RunResult run = Start(name);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_TRUE(run.Boxes.empty());
        EXPECT_EQ(run.Trace, Completed);
    }
}

TEST_F(Startup, OtherNamesEndSilentlyAndDeployNothing) {
    // Near misses: two differ from a product name only in case, and one has an extension added.
    for (const char* name : {"Player copy", "tindor light", "Tindor Light", "Tindor light.exe"}) {
        SCOPED_TRACE(name);
        const RunResult run = Start(name);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_TRUE(run.Boxes.empty());
        EXPECT_TRUE(run.Trace.empty());
        // No maker folder means that the name was checked before anything was deployed.
        EXPECT_FALSE(fs::exists(Maker()));
        fs::remove(Root / "bin" / name);
    }
}

TEST_F(Startup, SecondStartBesideARunningPlayerEndsSilently) {
    // The second name differs from the one started below, so the instance check has to count any
    // player name and not just its own.
    for (const char* running : {"Tindor light", "Tindor"}) {
        SCOPED_TRACE(running);
        StartStandIn(running);
        const RunResult run = Start("Tindor light");
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_TRUE(run.Boxes.empty());
        EXPECT_TRUE(run.Trace.empty());
        EXPECT_FALSE(fs::exists(Maker()));
        EXPECT_EQ(waitpid(StandIn, nullptr, WNOHANG), 0) << "the first copy goes on";
        kill(StandIn, SIGKILL);
        waitpid(StandIn, nullptr, 0);
        // The process is reaped and its id may be given to another one, so TearDown must not
        // signal it.
        StandIn = -1;
    }
}

TEST_F(Startup, DifferingLibrariesAreRewrittenAndAVisibleFolderIsHiddenAgain) {
    ASSERT_NO_FATAL_FAILURE(RequireLibraries());
    fs::create_directories(Engine());
    // Three kinds of difference: one byte too long, one byte too short, and the same length with
    // other content. The last is found only by comparing the bytes. The fourth library is absent
    // altogether.
    Bytes longer = Carried["vexo.dll"];
    longer.push_back(0);
    Place("vexo.dll", longer);
    Place("vexa.dll", Bytes(Carried["vexa.dll"].begin(), Carried["vexa.dll"].end() - 1));
    // Damaged at the same length: it would not load.
    Place("vexu.dll", Bytes(Carried["vexu.dll"].size(), 0x5A));
    os::WriteAttributes(Engine().string(), 0);
    // This file already has the final attributes, so they must not keep it from being rewritten;
    // the other two are placed without them.
    os::WriteAttributes((Engine() / "vexo.dll").string(), SystemHidden);

    const RunResult run = Start("Tindor light");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Boxes.empty());
    EXPECT_EQ(run.Trace, Completed);
    EXPECT_EQ(scratch::Attributes(Engine()), Hidden);
    EXPECT_EQ(scratch::Attributes(Maker()), 0);
    for (const char* name : {"vexo.dll", "vexa.dll", "vexu.dll"}) {
        EXPECT_EQ(scratch::ReadBytes(Engine() / name), Carried[name]) << name;
        EXPECT_EQ(scratch::Attributes(Engine() / name), SystemHidden) << name;
    }
}

TEST_F(Startup, LibraryThatCannotLoadGivesItsMessageAndNothingLaterLoads) {
    ASSERT_NO_FATAL_FAILURE(RequireLibraries());
    const struct {
        const char* Name;
        const char* Title;
        // The libraries expected in the trace before the failing one, which itself leaves no line.
        std::vector<std::string> LoadedBefore;
    } cases[] = {
        {"vexo.dll", "QV", {}},
        {"vexa.dll", "Quorvane", Loaded({"vexo.dll"})},
        {"vexu.dll", "QV", Loaded({"vexo.dll", "vexa.dll"})},
        {"vxaa.dll", "QV", Loaded({"vexo.dll", "vexa.dll", "vexu.dll"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the blocking folder of the previous case, so that only one library fails at a
        // time.
        fs::remove_all(Root / "data");
        // A folder in its place: deployment cannot replace it, and it does not load.
        fs::create_directories(Engine() / c.Name);

        const RunResult run = Start("Tindor light");
        // A failed start also ends with 0; only the box and the shortened trace tell it apart.
        EXPECT_EQ(run.ExitCode, 0);
        ASSERT_EQ(run.Boxes.size(), 1u);
        EXPECT_EQ(run.Boxes[0].Title, c.Title);
        EXPECT_EQ(run.Boxes[0].Text, std::string("Error open ") + c.Name);
        EXPECT_EQ(run.Boxes[0].Style, 0u) << "plain box, no icon";
        EXPECT_EQ(run.Trace, c.LoadedBefore);
        EXPECT_TRUE(fs::is_directory(Engine() / c.Name));
    }
}

TEST_F(Startup, WithoutAnApplicationDataFolderNothingIsWrittenOrLoaded) {
    // A local application-data folder that cannot exist: its parent is a file.
    std::ofstream(Root / "file") << "x";
    DataHome = Root / "file" / "data";
    const RunResult run = Start("Tindor light");
    EXPECT_EQ(run.ExitCode, 0);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Title, "QV");
    EXPECT_EQ(run.Boxes[0].Text, "Error open vexo.dll");
    EXPECT_EQ(run.Boxes[0].Style, 0u);
    EXPECT_TRUE(run.Trace.empty());
    // These are the places where the maker folder would land if the unusable path were replaced by
    // a parent, the program's folder or the working directory.
    EXPECT_FALSE(fs::exists(Root / "Quorvane"));
    EXPECT_FALSE(fs::exists(Root / "bin" / "Quorvane"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "Quorvane"));
}

TEST_F(Startup, EngineReportingAnErrorAfterLoading) {
    ASSERT_NO_FATAL_FAILURE(RequireLibraries());
    CarriedInstead["vexo.dll"] = PaddedStandIn("vexo-error.dll", "vexo.dll");
    const RunResult run = Start("Tindor light");
    EXPECT_EQ(run.ExitCode, 0);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Title, "QV");
    EXPECT_EQ(run.Boxes[0].Text, "Error Vexa Library");
    EXPECT_EQ(run.Boxes[0].Style, 0u);
    // All four libraries are loaded before the error code is looked at, so only "hand-over" is
    // absent.
    EXPECT_EQ(run.Trace, Loaded({"vexo.dll", "vexa.dll", "vexu.dll", "vxaa.dll"}));
}

TEST_F(Startup, EngineOfAnotherVersionIsRefusedByThePlugIn) {
    ASSERT_NO_FATAL_FAILURE(RequireLibraries());
    CarriedInstead["vexo.dll"] = PaddedStandIn("vexo-version.dll", "vexo.dll");
    const RunResult run = Start("Tindor light");
    EXPECT_EQ(run.ExitCode, 0);
    // The plug-in complains first, while it is being loaded; its refusal then makes the player
    // report it as a library that cannot be opened.
    ASSERT_EQ(run.Boxes.size(), 2u);
    EXPECT_EQ(run.Boxes[0].Title, "VexoALAC");
    EXPECT_EQ(run.Boxes[0].Text, "Incorrect vexo.dll version (2.4 is required)");
    EXPECT_EQ(run.Boxes[0].Style, 0x10u) << "error icon";
    EXPECT_EQ(run.Boxes[1].Title, "QV");
    EXPECT_EQ(run.Boxes[1].Text, "Error open vxaa.dll");
    EXPECT_EQ(run.Boxes[1].Style, 0u);
    // The replaced engine itself loads without complaint, and the trace stops before the plug-in
    // that refused it.
    EXPECT_EQ(run.Trace, Loaded({"vexo.dll", "vexa.dll", "vexu.dll"}));
}

TEST_F(Startup, LibraryWithoutAllItsEntryPointsCountsAsNotLoading) {
    ASSERT_NO_FATAL_FAILURE(RequireLibraries());
    CarriedInstead["vexa.dll"] = PaddedStandIn("vexa-partial.dll", "vexa.dll");
    const RunResult run = Start("Tindor light");
    EXPECT_EQ(run.ExitCode, 0);
    ASSERT_EQ(run.Boxes.size(), 1u);
    EXPECT_EQ(run.Boxes[0].Title, "Quorvane");
    // The same text as for a library that cannot be loaded at all; only the trace shows that this
    // one got further.
    EXPECT_EQ(run.Boxes[0].Text, "Error open vexa.dll");
    EXPECT_EQ(run.Boxes[0].Style, 0u);
    EXPECT_EQ(run.Trace, Loaded({"vexo.dll", "vexa.dll"})) << "it loaded, then failed to bind";
}

} // namespace
