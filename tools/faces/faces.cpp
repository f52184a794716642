// Renders the face of the player without a display: the start-up window, the main window
// as built in both layouts, with sample content and with a sample playlist (the README's
// picture), and every painter state, each to a PNG file in the given folder.
//   faces <output folder>
#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "player/playlist/panel.h"
#include "player/playlist/playlist_state.h"
#include "player/ui/fields.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/painters.h"
#include "player/ui/palette.h"
#include "player/ui/windows.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Joined directly in front of each picture's name, so main makes sure it ends in a slash or is
// empty.
std::string Folder;
// A picture that cannot be written is counted and the run goes on; main turns a count above 0 into
// exit code 1.
int Failures = 0;

// Asks the callback for each pixel row by row, as 0xAARRGGBB, and stores it in the byte order R,
// G, B, A that PNG_FORMAT_RGBA expects: 0xFF336699 becomes 33 66 99 FF.
void Write(const std::string& name, int width, int height,
           const std::function<uint32_t(int, int)>& pixel) {
    // The cast comes first so that the whole product is computed in size_t, not in int.
    std::vector<unsigned char> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixel(x, y);
            unsigned char* out = &rgba[(size_t(y) * width + x) * 4];
            out[0] = p >> 16 & 255;
            out[1] = p >> 8 & 255;
            out[2] = p & 255;
            out[3] = p >> 24 & 255;
        }
    // libpng's simplified API needs the structure zeroed and the version set before the call, or
    // it refuses the image.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    std::string path = Folder + name + ".png";
    // The 0 asks for no conversion to 8 bits, as the samples already are; width * 4 is the row
    // stride, and nullptr means no colour map. On failure the reason is left in image.message.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), width * 4, nullptr)) {
        std::fprintf(stderr, "faces: cannot write %s: %s\n", path.c_str(), image.message);
        ++Failures;
        return;
    }
    std::printf("%s\n", path.c_str());
}

// The image belongs to this function. The lambda holds only the pointer, which is enough because
// Write has finished with it before FreeImage runs.
void WriteWindow(const std::string& name, int window) {
    gui::Image* face = headless::WindowImage(window);
    Write(name, gui::ImageWidth(face), gui::ImageHeight(face),
          [face](int x, int y) { return gui::ImagePixel(face, x, y); });
    gui::FreeImage(face);
}

// Reads the canvas as it stands at the call, so the state wanted must be painted beforehand.
void WriteCanvas(const std::string& name, int canvas) {
    gui::Rect r = gui::GadgetRect(canvas);
    Write(name, r.Width, r.Height,
          [canvas](int x, int y) { return headless::CanvasPixel(canvas, x, y); });
}

// A playlist of 4000 seconds at 44.1 kHz, as the playlist panel would show it.
void ShowSampleContent() {
    // 8 bytes are one frame of stereo 32-bit float, so 4000 s come to 4000 * 44100 * 8 =
    // 1,411,200,000 bytes, or 1:06:40 of sound.
    DrawTotalTime(int64_t(4000) * 44100 * 8, 44100);
    DrawRateText("44.1 kHz");
    DrawPageArrows(1);
}

// An album of a CUE sheet and two files, as the playlist panel shows them once they have
// been dropped, the second row selected.
void ShowSamplePlaylist() {
    // Duration and Seconds are separate figures that must be kept in step by hand: 4:12 is 4 * 60
    // + 12 = 252.
    struct Row {
        const char* Title;
        const char* Duration;
        int64_t Seconds;
    } rows[] = {
        {"01 Harbour Lights - Morning Tide", "  4:12", 252},
        {"02 Harbour Lights - Salt and Cedar", "  5:37", 337},
        {"03 Harbour Lights - The Long Road Home", "  3:58", 238},
        {"04 Harbour Lights - Lanterns", "  6:21", 381},
        {"05 Harbour Lights - Grey Heron", "  4:45", 285},
        {"Night Ferry", "  7:03", 423},
        {"Northern Fjord (live)", "  9:16", 556},
    };
    int64_t total = 0;
    int32_t id = 0;
    for (const Row& r : rows) {
        TrackEntry entry;
        entry.Title = entry.ListTitle = r.Title;
        entry.DurationText = r.Duration;
        entry.LengthBytes = r.Seconds * 44100 * 8;
        // Steps before it assigns, so the seven rows get the ids 2, 4 and so on up to 14.
        entry.TrackId = id += 2;
        total += entry.LengthBytes;
        Playlist.Append(entry);
    }
    // The sum covers 2472 s, that is 872,121,600 bytes. It goes into the shared playlist state
    // before the drawing calls below, which are given no figures of their own.
    PlaylistTotalBytes = total;
    PlaylistRate = 44100;
    SelectedIndex = 1;
    DrawPlaylist();
    DrawTotalTime();
    DrawRateText("44.1 kHz");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: faces <output folder>\n");
        return 2;
    }
    Folder = argv[1];
    // An empty argument stays empty, which means the current folder; adding a slash would turn it
    // into the root.
    if (!Folder.empty() && Folder.back() != '/') Folder += '/';
    if (!gui::InitGui()) {
        std::fprintf(stderr, "faces: the GUI runtime does not start\n");
        return 1;
    }
    LoadFonts();
    SetPalette();

    OpenStartupWindow();
    WriteWindow("startup", StartupWindow);
    gui::CloseWindow(StartupWindow);

    for (int showCover : {1, 0}) {
        std::string layout = showCover == 1 ? "main-cover" : "main-nocover";
        BuildMainWindow(showCover);
        WriteWindow(layout, MainWindow);
        // Drawn over the window just captured, so the plain picture has to be written first.
        ShowSampleContent();
        WriteWindow(layout + "-content", MainWindow);
    }
    BuildMainWindow(1); // the layout of a first start
    ShowSamplePlaylist();
    WriteWindow("main-playlist", MainWindow);

    // The gadget numbers are copied when this array is built, so it must follow the last
    // BuildMainWindow. One DrawPageArrows call serves both arrows, which is why two entries share
    // it and differ only in the canvas captured.
    struct State {
        const char* Name;
        int Canvas;
        std::function<void()> Paint;
    } states[] = {
        {"stop", StopButton, [] { DrawStopButton(); }},
        {"play", PlayButton, [] { DrawPlayButton(0); }},
        {"play-playing", PlayButton, [] { DrawPlayButton(1); }},
        {"pause", PauseButton, [] { DrawPauseButton(0); }},
        {"pause-paused", PauseButton, [] { DrawPauseButton(1); }},
        {"next", NextButton, [] { DrawNextButton(); }},
        {"open", OpenButton, [] { DrawOpenButton(0); }},
        {"open-active", OpenButton, [] { DrawOpenButton(1); }},
        {"join", JoinButton, [] { DrawJoinButton(0); }},
        {"join-active", JoinButton, [] { DrawJoinButton(1); }},
        {"close", CloseButton, [] { DrawCloseButton(0); }},
        {"close-hover", CloseButton, [] { DrawCloseButton(1); }},
        {"minimize", MinimizeButton, [] { DrawMinimizeButton(0); }},
        {"minimize-hover", MinimizeButton, [] { DrawMinimizeButton(1); }},
        {"page-up", PageUpButton, [] { DrawPageArrows(0); }},
        {"page-up-shown", PageUpButton, [] { DrawPageArrows(1); }},
        {"page-down-shown", PageDownButton, [] { DrawPageArrows(1); }},
        {"total-time-hours", TotalTimeLabel,
         [] { DrawTotalTime(int64_t(4000) * 44100 * 8, 44100); }},
        {"total-time-minutes", TotalTimeLabel,
         [] { DrawTotalTime(int64_t(754) * 44100 * 8, 44100); }},
        {"rate", RateLabel, [] { DrawRateText("192.0 kHz"); }},
    };
    for (const State& s : states) {
        // Painting changes the main window's own canvases, so this loop runs after the
        // whole-window pictures are written.
        s.Paint();
        WriteCanvas(std::string("state-") + s.Name, s.Canvas);
    }

    // The pictures are released while the GUI runtime is still up.
    FreeMainWindowPictures();
    gui::EndGui();
    return Failures == 0 ? 0 : 1;
}
