// The desktop build itself, under a virtual X server of its own with a window manager: it
// carries the four libraries and deploys them exactly, and it runs as a user meets it, from
// the start-up window through the device and options windows to a playlist given by drops
// and the open dialog, played to its end on a capturing virtual device, and closed; a second
// start then goes straight to the main window. xdotool drives it as a user would; the
// screen's pixels are checked against the same windows drawn by the headless backend.
//
// Texts on the screen (the playlist's rows, the title on the progress line) are read by the
// right end of their ink, found against the bare field of the reference, and matched with
// the width the player's own font gives each title (the drawing code is shared by both
// backends, so the widths agree to the pixel): the fixture's titles differ in width, and
// the test checks that first. Fields are read straight from the X server, which takes a
// millisecond, so the progress line is polled every 20 ms while each title lasts seconds.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"
#include "player/ui/windows.h"
#include "tests/player/shell/desktop_screen.h"
#include "tests/player/shell/desktop_tracks.h"
#include "tests/player/shell/engine_scratch.h"
#include "tests/player/shell/other_players.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using desktop::Shot;

struct Launch {
    std::string Folder;  // the working folder ("": the test's)
    std::string Output;  // the file that gets stdout and stderr ("": none)
    int DisplayFd = -1;  // given to the child as its descriptor 3
    int OutputPipe = -1; // the write end of a pipe that gets its stdout
};

Launch InFolder(const std::string& folder, const std::string& output) {
    Launch how;
    how.Folder = folder;
    how.Output = output;
    return how;
}

// A process in a group of its own, so that it ends with everything it started.
pid_t Spawn(const std::vector<std::string>& arguments, std::vector<std::string> env,
            const Launch& how = {}) {
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = how.Output.empty() ? "/dev/null" : how.Output;
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (how.OutputPipe >= 0) posix_spawn_file_actions_adddup2(&actions, how.OutputPipe, 1);
    if (how.DisplayFd >= 0) posix_spawn_file_actions_adddup2(&actions, how.DisplayFd, 3);
    if (!how.Folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, how.Folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void End(pid_t& pid) {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// The exit status within the limit, or -1 (the process is then ended).
int WaitExit(pid_t& pid, std::chrono::seconds limit) {
    int status = 0;
    const auto deadline = Clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            End(pid);
            return -1;
        }
        usleep(10000);
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Shell(const std::string& command) {
    return std::system(command.c_str());
}

std::string Number(int n) {
    return std::to_string(n);
}

// Moves the cursor there and clicks, as a user does.
void ClickAt(int x, int y) {
    Shell("xdotool mousemove " + Number(x) + " " + Number(y) + " sleep 0.1 click 1");
}

// An X server that picks a free display itself; its number, or "" when it did not start.
std::string StartXvfb(pid_t& server) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    server = Spawn(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        {}, [&] {
            Launch how;
            how.DisplayFd = fds[1];
            return how;
        }());
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    return number;
}

// The player's windows as the headless backend draws them, from the same code: the
// reference for the screen's pixels, and the widths of texts in the player's fonts.
class Reference {
  public:
    Reference() {
        gui::InitGui();
        LoadFonts();
        SetPalette();
        OpenStartupWindow();
        Startup = Capture(StartupWindow);
        gui::CloseWindow(StartupWindow);
        BuildMainWindow(1); // the defaults of a first start: the cover view on
        Main = Capture(MainWindow);
    }
    ~Reference() {
        FreeMainWindowPictures();
        gui::EndGui();
    }

    static int TitleWidth(const std::string& title) {
        gui::SetDrawFont(LabelFont);
        return gui::TextWidth(title);
    }
    // The part of a window's face under a rectangle of it.
    static Shot Part(const Shot& face, const gui::Rect& r) {
        Shot part{r.X, r.Y, r.Width, r.Height, {}};
        for (int y = 0; y < r.Height; ++y)
            for (int x = 0; x < r.Width; ++x)
                part.Pixels.push_back(face.At(r.X + x, r.Y + y));
        return part;
    }

    Shot Startup, Main;

  private:
    static Shot Capture(int window) {
        gui::Image* face = headless::WindowImage(window);
        Shot shot{0, 0, gui::ImageWidth(face), gui::ImageHeight(face), {}};
        for (int y = 0; y < shot.Height; ++y)
            for (int x = 0; x < shot.Width; ++x)
                shot.Pixels.push_back(gui::ImagePixel(face, x, y) & 0xFFFFFF);
        gui::FreeImage(face);
        return shot;
    }
};

// Pixels of the shot that differ from the reference, outside the rectangle left out; the first
// of them described in `first`.
int Mismatches(const Shot& shot, const Shot& reference, std::string& first,
               gui::Rect leftOut = {0, 0, 0, 0}) {
    int count = 0;
    for (int y = 0; y < reference.Height && y < shot.Height; ++y)
        for (int x = 0; x < reference.Width && x < shot.Width; ++x) {
            if (x >= leftOut.X && x < leftOut.X + leftOut.Width && y >= leftOut.Y &&
                y < leftOut.Y + leftOut.Height)
                continue;
            if (shot.At(x, y) == reference.At(x, y)) continue;
            if (count++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): %06x, expected %06x", x, y,
                              shot.At(x, y), reference.At(x, y));
                first = text;
            }
        }
    if (shot.Width != reference.Width || shot.Height != reference.Height) ++count;
    return count;
}

bool Near(uint32_t pixel, uint32_t colour) {
    return desktop::Distance(pixel, colour & 0xFFFFFF) < 30;
}

class DesktopBuild : public testing::Test {
  protected:
    void SetUp() override {
        Root = scratch::MakeFolder("desktop");
        Program = Root / "bin" / "Tindor light";
        fs::create_directories(Program.parent_path());
        fs::copy_file(TINDOR_DESKTOP_BUILD, Program);
        fs::permissions(Program, fs::perms::owner_all);
        fs::create_directories(Root / "runtime");
        fs::permissions(Root / "runtime", fs::perms::owner_all);
        const std::string display = StartXvfb(Server);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        Display = ":" + display;
        setenv("DISPLAY", Display.c_str(), 1); // for xdotool
        // The desktop of a user of its own: no session bus, no sound server, the devices of
        // this test's configuration. ALSA's default is routed to nothing, as a sound server
        // routes it away from the cards: it is listed first, as on a desktop.
        std::ofstream(Root / "asound.conf")
            << "pcm.sink { type file slave.pcm { type null } file \"/dev/null\" format \"raw\" }\n"
               "pcm.!default \"sink\"\n";
        std::ofstream(Root / "drivers.conf") << "virtual Desktop capture\n"
                                                "    rates 44100\n"
                                                "    capture float capture.f32\n";
        const char* ours[] = {"HOME=",         "XDG_",
                              "VEXA_DRIVERS=", "ALSA_CONFIG_PATH=",
                              "DBUS_SESSION",  "GSETTINGS_BACKEND=",
                              "DISPLAY=",      "TINDOR_"};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (std::none_of(std::begin(ours), std::end(ours),
                             [&entry](const char* name) { return entry.starts_with(name); }))
                Env.push_back(entry);
        }
        for (const std::string& entry :
             {"HOME=" + (Root / "home").string(), "XDG_DATA_HOME=" + (Root / "data").string(),
              "XDG_CONFIG_HOME=" + (Root / "config").string(),
              "XDG_CACHE_HOME=" + (Root / "cache").string(),
              "XDG_RUNTIME_DIR=" + (Root / "runtime").string(),
              "VEXA_DRIVERS=" + (Root / "drivers.conf").string(),
              "ALSA_CONFIG_PATH=" + (Root / "asound.conf").string(), "DISPLAY=" + Display,
              std::string("GSETTINGS_BACKEND=memory"), std::string("NO_AT_BRIDGE=1")})
            Env.push_back(entry);
    }
    void TearDown() override {
        End(Player);
        End(Source);
        End(Manager);
        End(Server);
        fs::remove_all(Root);
    }

    fs::path Engine() const { return Root / "data" / "Quorvane" / "tx20"; }

    // Openbox, light and quick to start: it maps, focuses and stacks the windows as a
    // desktop does.
    void StartWindowManager() {
        Manager = Spawn({"openbox", "--sm-disable"}, Env);
        ASSERT_GT(Manager, 0);
        bool managed = false;
        for (auto start = Clock::now();
             !managed && Clock::now() - start < std::chrono::seconds(60);) {
            managed = Shell("xdotool search --class Openbox >/dev/null 2>&1") == 0;
            if (!managed) usleep(100000);
        }
        ASSERT_TRUE(managed) << "openbox did not start";
    }

    // The device window's row of the virtual device: its index in the output library's list,
    // as the same configuration gives it.
    int CaptureRow() {
        std::string list;
        for (const std::string& entry : Env)
            if (entry.starts_with("VEXA_DRIVERS=") || entry.starts_with("ALSA_CONFIG_PATH="))
                list += "'" + entry + "' ";
        const std::string listed = desktop::Output("env " + list + "'" TINDOR_BIN_DIR "asio' list");
        const size_t at = listed.find(": Desktop capture [virtual]");
        if (at == std::string::npos) return -1;
        const size_t line = listed.rfind('\n', at);
        return std::stoi(listed.substr(line == std::string::npos ? 0 : line + 1));
    }

    // Drags the paths from the tests' drag source onto the main window, as files are dragged
    // from a file manager; retried until the player has taken the list.
    void Drop(const std::vector<fs::path>& paths, const desktop::Window& main) {
        std::vector<std::string> arguments = {TINDOR_BIN_DIR "desktop_drag_source"};
        for (const fs::path& p : paths)
            arguments.push_back(p.string());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        Launch how;
        how.OutputPipe = fds[1];
        Source = Spawn(arguments, Env, how);
        close(fds[1]);
        ASSERT_GT(Source, 0);
        const desktop::Window source = desktop::FindWindow("source", 60);
        ASSERT_FALSE(source.Id.empty()) << "the drag source did not show";
        const int fromX = source.X + source.Width / 2, fromY = source.Y + source.Height / 2;
        const int toX = main.X + PlaylistPanelRect.X + 200,
                  toY = main.Y + PlaylistPanelRect.Y + 380;
        std::string said;
        for (int attempt = 0; attempt < 5 && said.find("delivered") == std::string::npos;
             ++attempt) {
            std::string path = "xdotool mousemove " + Number(fromX) + " " + Number(fromY) +
                               " sleep 0.1 mousedown 1";
            for (int step = 1; step <= 10; ++step)
                path += " sleep 0.05 mousemove " + Number(fromX + (toX - fromX) * step / 10) + " " +
                        Number(fromY + (toY - fromY) * step / 10);
            Shell(path + " sleep 0.3 mouseup 1");
            pollfd p{fds[0], POLLIN, 0};
            char chunk[64];
            for (auto start = Clock::now(); said.find("delivered") == std::string::npos &&
                                            Clock::now() - start < std::chrono::seconds(5);) {
                if (poll(&p, 1, 200) > 0) {
                    const ssize_t n = read(fds[0], chunk, sizeof chunk);
                    if (n <= 0) break;
                    said.append(chunk, size_t(n));
                }
            }
        }
        close(fds[0]);
        EXPECT_NE(said.find("delivered"), std::string::npos) << "no drop was taken";
        EXPECT_EQ(WaitExit(Source, std::chrono::seconds(60)), 0);
    }

    // The titles the playlist panel shows, row by row, told apart by the end of each row's
    // text ink (the titles' widths differ); "" for a row whose ink matches no title, and the
    // list ends at the first row without ink.
    std::vector<std::string> ShownRows(const desktop::Screen& screen, const desktop::Window& main,
                                       const std::vector<std::string>& titles,
                                       const Shot& bare) const {
        const gui::Rect r = PlaylistPanelRect;
        const Shot panel = screen.Grab(main.X + r.X, main.Y + r.Y, r.Width, r.Height);
        std::vector<std::string> shown;
        if (panel.Width != r.Width || panel.Height != r.Height) return shown;
        for (int row = 0; row < 16; ++row) {
            const int top = row * 25 + 2;
            const int end = desktop::InkEnd(panel, bare, 52, r.Width, top, top + 22, false);
            if (end == 0) break;
            shown.push_back(Classify(end - 52, titles));
        }
        return shown;
    }

    // The title whose width the ink's extent shows (the ink ends at most a few pixels
    // short of the text's box); "" when none fits.
    static std::string Classify(int extent, const std::vector<std::string>& titles) {
        for (const std::string& title : titles) {
            const int width = Reference::TitleWidth(title);
            if (extent <= width && extent >= width - 4) return title;
        }
        return "";
    }

    // Other trees' sessions may hold the lock for minutes on a busy machine.
    other_players::MachineLock Lock{std::chrono::seconds(400)};
    fs::path Root, Program;
    std::string Display;
    std::vector<std::string> Env;
    pid_t Server = -1, Manager = -1, Player = -1, Source = -1;
};

TEST_F(DesktopBuild, DeploysWhatItCarriesAndEndsWithZero) {
    // Without a display: one line on standard error, nothing deployed, exit code 0.
    std::vector<std::string> headless;
    for (const std::string& entry : Env)
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY="))
            headless.push_back(entry);
    const std::string said = (Root / "said.txt").string();
    pid_t alone = Spawn({Program.string()}, headless, InFolder("", said));
    ASSERT_GT(alone, 0);
    EXPECT_EQ(WaitExit(alone, std::chrono::seconds(30)), 0);
    EXPECT_EQ(desktop::Output("cat '" + said + "'"),
              "Tindor light needs a graphical desktop (X11, or Wayland with XWayland): no display "
              "could be opened.\n");
    EXPECT_FALSE(fs::exists(Engine()));

    // Another test's player beside this one may be counted by the instance check, and the
    // start then refused: such a run proves nothing and is made again.
    int exitCode = -1;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        fs::remove_all(Root / "data");
        ASSERT_TRUE(other_players::WaitUntilAlone({}));
        other_players::Watch watch;
        Player = Spawn({Program.string()}, Env);
        ASSERT_GT(Player, 0);
        const pid_t group = Player;
        // Without settings the device window follows the start-up window; Escape, with the
        // cursor inside it, ends the player.
        const desktop::Window device = desktop::FindWindow("audio device", 60);
        if (!device.Id.empty()) {
            Shell("xdotool mousemove " + Number(device.X + 400) + " " + Number(device.Y + 300) +
                  " sleep 0.2 key Escape");
        }
        exitCode = WaitExit(Player, std::chrono::seconds(60));
        watch.End();
        if (fs::exists(Engine()) || !watch.SawOthers({}, group)) break;
    }
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(scratch::Attributes(Engine()), os::AttributeHidden);
    for (const char* name : {"vexa.dll", "vexo.dll", "vexu.dll", "vxaa.dll"}) {
        SCOPED_TRACE(name);
        const auto carried = scratch::ReadBytes(fs::path(TINDOR_LIB_DIR) / name);
        ASSERT_FALSE(carried.empty());
        EXPECT_EQ(scratch::ReadBytes(Engine() / name), carried);
        EXPECT_EQ(scratch::Attributes(Engine() / name), os::AttributeSystem | os::AttributeHidden);
    }
    EXPECT_FALSE(fs::exists(Root / "bin" / "lp.is")) << "leaving the device window saves nothing";
}

struct Track {
    std::string Title;
    std::vector<uint8_t> Stream; // its own decoded stream
};

// The music of the whole run, in three folders, and the tracks in the order they are given:
// a drop of a FLAC file, a WAV file and a CUE sheet over a FLAC file; the join dialog's
// folder with an M4A and a WAV file; a dropped folder of all three kinds. A few seconds each,
// titles of distinct widths.
struct Music {
    std::vector<fs::path> Dropped;
    fs::path Joined, Folder;
    std::vector<Track> Tracks;
    size_t AfterDrop = 0, AfterJoin = 0;
};

void MakeMusic(const fs::path& root, Music& music) {
    const fs::path drop = root / "drop", join = root / "join", folder = root / "folder";
    for (const fs::path& f : {drop, join, folder})
        fs::create_directories(f);
    auto file = [&music](const fs::path& path, uint32_t frames, int seed) {
        const std::vector<int16_t> samples = desktop::ToneSamples(frames, seed);
        ASSERT_TRUE(desktop::WriteTrack(path, samples)) << path;
        music.Tracks.push_back({path.stem().string(), desktop::Decoded(samples)});
    };
    file(drop / "Ash.flac", 88200, 1);
    file(drop / "Birch grove at dawn.wav", 97020, 2);
    const std::vector<int16_t> album = desktop::ToneSamples(220500, 3);
    ASSERT_TRUE(desktop::WriteTrack(drop / "album.flac", album));
    std::ofstream(drop / "album.cue") << "PERFORMER \"Wren\"\n"
                                         "TITLE \"Tides\"\n"
                                         "FILE \"album.flac\" WAVE\n"
                                         "  TRACK 01 AUDIO\n"
                                         "    TITLE \"Rain\"\n"
                                         "    PERFORMER \"Wren\"\n"
                                         "    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n"
                                         "    TITLE \"The long road home\"\n"
                                         "    PERFORMER \"Wren\"\n"
                                         "    INDEX 01 00:02:40\n";
    const size_t second = 2 * 44100 + 40 * 588; // 00:02:40 in frames
    music.Tracks.push_back({"01 Wren - Rain", desktop::Decoded(album, 0, second)});
    music.Tracks.push_back({"02 Wren - The long road home", desktop::Decoded(album, second)});
    music.Dropped = {drop / "Ash.flac", drop / "Birch grove at dawn.wav", drop / "album.cue"};
    music.AfterDrop = music.Tracks.size();

    // The dialog's selection, chosen all at once (Ctrl+A), comes in its list's order, by name.
    file(join / "Cedar.m4a", 105840, 4);
    file(join / "Dunes of the eastern coast.wav", 114660, 5);
    music.Joined = join;
    music.AfterJoin = music.Tracks.size();

    // A dropped folder is taken in the order of its names, whatever order they were made in.
    struct Made {
        const char* Name;
        uint32_t Frames;
        int Seed;
    };
    const Made made[] = {Made{"Fjord in the rain.flac", 101430, 7},
                         Made{"Grey heron over the marsh at dusk.wav", 110250, 8},
                         Made{"Elm and oak.m4a", 92610, 6}};
    for (const Made& m : made)
        ASSERT_TRUE(desktop::WriteTrack(folder / m.Name, desktop::ToneSamples(m.Frames, m.Seed)));
    for (const Made& m : {made[2], made[0], made[1]})
        music.Tracks.push_back({fs::path(m.Name).stem().string(),
                                desktop::Decoded(desktop::ToneSamples(m.Frames, m.Seed))});
    music.Folder = folder;
}

std::vector<std::string> Titles(const std::vector<Track>& tracks, size_t count) {
    std::vector<std::string> titles;
    for (size_t i = 0; i < count; ++i)
        titles.push_back(tracks[i].Title);
    return titles;
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts)
        all += (all.empty() ? "" : " | ") + (t.empty() ? std::string("?") : t);
    return all;
}

// Polls until the check holds; false at the deadline.
template <typename Check> bool Until(Check check, std::chrono::seconds limit) {
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline; usleep(50000))
        if (check()) return true;
    return check();
}

TEST_F(DesktopBuild, PlaysWhatItIsGivenToTheEndThenStartsWithoutAsking) {
    ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    Music music;
    ASSERT_NO_FATAL_FAILURE(MakeMusic(Root / "music", music));
    const std::vector<std::string> titles = Titles(music.Tracks, music.Tracks.size());
    for (size_t i = 0; i < titles.size(); ++i)
        for (size_t j = i + 1; j < titles.size(); ++j)
            ASSERT_GT(std::abs(Reference::TitleWidth(titles[i]) - Reference::TitleWidth(titles[j])),
                      6)
                << "the fixture's titles must differ in width: " << titles[i] << ", " << titles[j];
    const Reference reference;
    const desktop::Screen screen(Display);
    ASSERT_TRUE(screen.Open());
    const int row = CaptureRow();
    ASSERT_GE(row, 0) << "the virtual device is not listed";
    const std::string log = (Root / "player.txt").string();

    // First start, from the folder the join dialog opens in: no settings, so the device
    // window follows the start-up window.
    desktop::Window startup;
    for (int attempt = 1; attempt <= 5 && startup.Id.empty(); ++attempt) {
        ASSERT_TRUE(other_players::WaitUntilAlone({}));
        other_players::Watch watch;
        Player = Spawn({Program.string()}, Env, InFolder(music.Joined.string(), log));
        ASSERT_GT(Player, 0);
        const pid_t group = Player;
        // It shows for 0.8 s: looked for every 20 ms, until the player has ended (a start
        // refused beside another player) or a minute has gone by.
        for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(60);
             usleep(20000)) {
            if (waitpid(Player, nullptr, WNOHANG) == Player) {
                Player = -1;
                break;
            }
            if (!desktop::Showing("Tindor")) continue;
            startup = desktop::FindWindow("Tindor", 1);
            break;
        }
        watch.End();
        if (startup.Id.empty() && !watch.SawOthers({}, group)) break;
        if (startup.Id.empty()) End(Player); // refused beside another player: again
    }
    ASSERT_FALSE(startup.Id.empty()) << "no start-up window";
    {
        // The start-up picture, once painted, for as long as the window shows.
        std::string first = "never painted";
        int wrong = -1;
        Until(
            [&] {
                const Shot shot = screen.Grab(startup.X, startup.Y, StartupWidth, StartupHeight);
                if (!desktop::Showing("Tindor")) return true;
                wrong = Mismatches(shot, reference.Startup, first);
                return wrong == 0;
            },
            std::chrono::seconds(30));
        if (wrong != -1) {
            EXPECT_EQ(wrong, 0) << "start-up window, first at " << first;
        }
    }

    const desktop::Window device = desktop::FindWindow("audio device", 60);
    ASSERT_FALSE(device.Id.empty()) << "no device window";
    const int rowY = device.Y + 60 + 32 * row;
    EXPECT_TRUE(Until(
        [&] {
            const Shot shot = screen.Grab(device.X, device.Y, 820, 520);
            const Shot rowShot = screen.Grab(device.X + 20, rowY, 720, 22);
            return shot.Width == 820 && Near(shot.At(400, 500), DialogBackColour) &&
                   Near(shot.At(2, 2), DialogBackColour) &&
                   shot.At(790, 11) == (WhiteColour & 0xFFFFFF) && // the close box's cross
                   std::count(rowShot.Pixels.begin(), rowShot.Pixels.end(), 0xFFFFFFu) > 20;
        },
        std::chrono::seconds(30)))
        << "the device window's background, its close box and the virtual device's white row";
    ClickAt(device.X + 120, rowY + 11);

    const desktop::Window options = desktop::FindWindow("options", 60);
    ASSERT_FALSE(options.Id.empty()) << "no options window after the device was chosen";
    EXPECT_FALSE(desktop::Showing("audio device"));
    int startInk = 0;
    uint32_t optionsBack = 0;
    EXPECT_TRUE(Until(
        [&] {
            const Shot shot = screen.Grab(options.X, options.Y, 820, 520);
            const Shot start = screen.Grab(options.X + 180, options.Y + 280, 60, 24);
            optionsBack = shot.Empty() ? 0 : shot.At(400, 500);
            startInk = int(std::count_if(start.Pixels.begin(), start.Pixels.end(), [](uint32_t p) {
                return desktop::Distance(p, 0xFFFFFF) < 90;
            }));
            return shot.Width == 820 && Near(optionsBack, DialogBackColour) && startInk > 10;
        },
        std::chrono::seconds(30)))
        << "the options window's background and its white \"Start\": " << std::hex << optionsBack
        << std::dec << ", " << startInk << " light pixels";
    ClickAt(options.X + 200, options.Y + 292);

    const desktop::Window main = desktop::FindWindow("Tindor light", 60);
    ASSERT_FALSE(main.Id.empty()) << "no main window after \"Start\"";
    // Faded in to full opacity: the toolkit then drops the opacity property.
    EXPECT_TRUE(Until(
        [&] {
            return desktop::Output("xprop -id " + main.Id + " _NET_WM_WINDOW_OPACITY")
                       .find("not found") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << desktop::Output("xprop -id " + main.Id + " _NET_WM_WINDOW_OPACITY");
    {
        // Every pixel as the headless backend draws the window, but the title's text, which
        // the desktop's toolkit draws as a label of its own; its bar at the right end.
        std::string first = "never painted";
        int wrong = -1;
        uint32_t bar = 0;
        const gui::Rect title{0, 0, 160, TitleBarRect.Height};
        Until(
            [&] {
                const Shot shot = screen.Grab(main.X, main.Y, MainWidth, MainHeight);
                wrong = Mismatches(shot, reference.Main, first, title);
                bar = shot.Empty() ? 0 : shot.At(TitleBarRect.Width - 20, 12);
                return wrong == 0;
            },
            std::chrono::seconds(30));
        EXPECT_EQ(wrong, 0) << "main window, first at " << first;
        EXPECT_EQ(bar, TitleBarColour & 0xFFFFFF);
    }
    const Shot barePanel = Reference::Part(reference.Main, PlaylistPanelRect);
    auto rowsShow = [&](size_t count, std::string& shown) {
        return Until(
            [&] {
                const std::vector<std::string> rows = ShownRows(screen, main, titles, barePanel);
                shown = Joined(rows);
                return rows == Titles(music.Tracks, count);
            },
            std::chrono::seconds(60));
    };

    // A drop of files, then the join button's dialog, then a dropped folder.
    std::string shown;
    ASSERT_NO_FATAL_FAILURE(Drop(music.Dropped, main));
    EXPECT_TRUE(rowsShow(music.AfterDrop, shown)) << shown;

    ClickAt(main.X + JoinButtonRect.X + 32, main.Y + JoinButtonRect.Y + 13);
    ASSERT_FALSE(desktop::FindWindow("Open Audio files", 60).Id.empty()) << "no open dialog";
    usleep(500000); // the dialog lists its folder
    for (int attempt = 0; attempt < 20 && desktop::Showing("Open Audio files"); ++attempt) {
        Shell("xdotool key ctrl+a sleep 0.2 key Return");
        Until([] { return !desktop::Showing("Open Audio files"); }, std::chrono::seconds(2));
    }
    EXPECT_TRUE(rowsShow(music.AfterJoin, shown)) << shown;

    ASSERT_NO_FATAL_FAILURE(Drop({music.Folder}, main));
    EXPECT_TRUE(rowsShow(music.Tracks.size(), shown)) << shown;

    // Play: each title shows on the progress line in turn, until the playlist has played to
    // its end and the play button is at rest again. A title is told by the extent of its
    // light ink over the line's picture (the bar only darkens it).
    const Shot bareLine = Reference::Part(reference.Main, NowPlayingLineRect);
    const Shot restingPlay = Reference::Part(reference.Main, PlayButtonRect);
    ClickAt(main.X + PlayButtonRect.X + 32, main.Y + PlayButtonRect.Y + 13);
    std::vector<std::string> recognised;
    bool ended = false;
    for (auto lastChange = Clock::now();
         !ended && Clock::now() - lastChange < std::chrono::seconds(60); usleep(20000)) {
        const gui::Rect r = NowPlayingLineRect;
        const Shot line = screen.Grab(main.X + r.X, main.Y + r.Y, r.Width, r.Height);
        const int end = desktop::InkEnd(line, bareLine, 4, r.Width, 2, 24, true);
        const std::string title = end == 0 ? "" : Classify(end - 4, titles);
        if (!title.empty() && (recognised.empty() || recognised.back() != title)) {
            recognised.push_back(title);
            lastChange = Clock::now();
        }
        std::string first;
        ended = !recognised.empty() && end == 0 &&
                Mismatches(screen.Grab(main.X + PlayButtonRect.X, main.Y + PlayButtonRect.Y,
                                       PlayButtonRect.Width, PlayButtonRect.Height),
                           restingPlay, first) == 0;
    }
    EXPECT_TRUE(ended) << "the playlist did not play to its end";
    EXPECT_EQ(Joined(recognised), Joined(titles));

    // What the device got: the tracks' own streams back to back, then only silence.
    std::vector<uint8_t> expected;
    for (const Track& t : music.Tracks)
        expected.insert(expected.end(), t.Stream.begin(), t.Stream.end());
    const std::vector<uint8_t> captured = scratch::ReadBytes(Root / "capture.f32");
    const size_t compared = std::min(expected.size(), captured.size());
    const size_t differ = size_t(
        std::mismatch(expected.begin(), expected.begin() + long(compared), captured.begin()).first -
        expected.begin());
    if (differ != expected.size()) {
        size_t track = 0, start = 0;
        while (track + 1 < music.Tracks.size() &&
               start + music.Tracks[track].Stream.size() <= differ)
            start += music.Tracks[track++].Stream.size();
        ADD_FAILURE() << "the capture first differs at byte " << differ << " of " << expected.size()
                      << " (captured " << captured.size() << " bytes): byte " << differ - start
                      << " of \"" << music.Tracks[track].Title << "\"";
    }
    EXPECT_TRUE(std::all_of(captured.begin() + long(compared), captured.end(), [](uint8_t b) {
        return b == 0;
    })) << "sound after the end of the playlist";

    // Close: the process ends with 0, and the choice of the device is kept.
    ClickAt(main.X + CloseButtonRect.X + 25, main.Y + 12);
    EXPECT_EQ(WaitExit(Player, std::chrono::seconds(120)), 0);
    ASSERT_TRUE(fs::exists(Root / "bin" / "lp.is")) << "no settings file was written";

    // Second start: the stored device is confirmed; the main window follows the start-up
    // window with no device window (which would wait for a choice).
    desktop::Window again;
    for (int attempt = 1; attempt <= 5 && again.Id.empty(); ++attempt) {
        ASSERT_TRUE(other_players::WaitUntilAlone({}));
        other_players::Watch watch;
        Player = Spawn({Program.string()}, Env, InFolder("", log));
        ASSERT_GT(Player, 0);
        again = desktop::FindWindow("Tindor light", 60);
        watch.End();
        if (again.Id.empty() && !watch.SawOthers({}, Player)) break;
        if (again.Id.empty()) End(Player);
    }
    ASSERT_FALSE(again.Id.empty()) << "no main window at the second start";
    EXPECT_FALSE(desktop::Showing("audio device"));
    EXPECT_FALSE(desktop::Showing("options"));
    ClickAt(again.X + CloseButtonRect.X + 25, again.Y + 12);
    EXPECT_EQ(WaitExit(Player, std::chrono::seconds(120)), 0);
}

} // namespace
