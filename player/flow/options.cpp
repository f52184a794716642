/*
 * Shows the start-up options window, where clicks change Settings directly: cover view, volume
 * control and volume level. ShowOptions builds the window, then reads the cursor on each pass, so
 * Hover, Click and VolumeFromOptionsSlider work from the same fresh CursorPoint. Bar positions run
 * from 4 to 190 and levels are half of that. Nothing is stored here: RunStartupSequence saves the
 * settings after ShowOptions returns, a point Escape never reaches.
 */
#include "player/flow/options.h"

#include <cmath>
#include <string>

#include "platform/gui/gui.h"
#include "platform/os/threads.h"
#include "player/device/device_select.h"
#include "player/shell/settings_file.h"
#include "player/shell/shutdown.h"
#include "player/ui/fonts.h"
#include "player/ui/palette.h"

namespace {

constexpr int OptionsWindow = 22;
constexpr int CoverLabel = 502;
constexpr int VolumeLabel = 504;
constexpr int VolumeValueLabel = 505;
constexpr int VolumeBarCanvas = 506;
constexpr int VolumeControlLabel = 507;
constexpr int StartLabel = 550;
constexpr int EscapeEvent = 398;
constexpr int FullLevel = 95;

std::string CoverText() {
    return Settings.ShowCover == 1 ? "View cover:  On" : "View cover:  Off";
}
std::string VolumeControlText() {
    return Settings.VolumeControl == 1 ? "Volume control:  Enable" : "Volume control:  Disable";
}
// The opening text and the one after a click on the bar use slightly different factors.
std::string VolumeText(double factor) {
    // The factors stretch the 95-step scale towards 100. They can round apart: level 48 opens as
    // 50% (50.4) and reads 51% (50.52) after a click.
    if (Settings.VolumeLevel == FullLevel) return "Max";
    return std::to_string(std::lround(Settings.VolumeLevel * factor)) + "%";
}

// The light part is painted over the dark one from the same left edge, so a dark width of 190 also
// wipes a longer light part drawn before.
void DrawBar(int darkWidth, int lightWidth) {
    if (!gui::StartDrawing(VolumeBarCanvas)) return;
    gui::Box(8, 0, darkWidth, 16, VolumeDarkColour);
    gui::Box(8, 0, lightWidth, 16, VolumeLightColour);
    gui::StopDrawing();
}

void OpenOptionsWindow() {
    gui::OpenWindow(OptionsWindow, 0, 0, 820, 520, "options",
                    gui::WindowBorderless | gui::WindowCentred | gui::WindowTopmost,
                    DialogBackColour);
    const gui::LabelStyle heading{DialogHeadingFont, WhiteColour, DialogBackColour, gui::LabelLeft};
    const gui::LabelStyle plain{DialogFont, WhiteColour, DialogBackColour, gui::LabelLeft};
    gui::CreateTextLabel(StartLabel, OptionsWindow, 180, 280, 60, 24, "Start", heading);
    gui::CreateTextLabel(CoverLabel, OptionsWindow, 40, 180, 160, 24, CoverText(), plain);
    gui::CreateTextLabel(VolumeControlLabel, OptionsWindow, 40, 120, 180, 24, VolumeControlText(),
                         plain);
    gui::CreateTextLabel(VolumeLabel, OptionsWindow, 40, 60, 80, 24, "Volume", plain);
    gui::CreateTextLabel(VolumeValueLabel, OptionsWindow, 300, 60, 40, 24, "", plain);
    gui::AddShortcut(OptionsWindow, gui::KeyEscape, 0, EscapeEvent);
    gui::CreateCanvas(VolumeBarCanvas, OptionsWindow, 90, 62, 206, 16);
    if (gui::StartDrawing(VolumeBarCanvas)) {
        gui::Box(0, 0, 206, 16, DialogBackColour);
        gui::StopDrawing();
    }
    DrawBar(190, 2 * Settings.VolumeLevel);
    gui::SetGadgetText(VolumeValueLabel, VolumeText(1.05));
}

void Hover() {
    for (const int label : {CoverLabel, VolumeControlLabel, StartLabel})
        gui::SetGadgetTextColour(label,
                                 CursorOverGadget(label) ? DialogHighlightColour : WhiteColour);
}

// True when "Start" was clicked.
bool Click() {
    if (CursorOverGadget(CoverLabel)) {
        Settings.ShowCover = Settings.ShowCover == 1 ? 0 : 1;
        gui::SetGadgetText(CoverLabel, CoverText());
    }
    if (CursorOverGadget(VolumeBarCanvas) && Settings.VolumeControl == 1) {
        const int64_t position = VolumeFromOptionsSlider();
        // Halving keeps the value within int8_t (190 gives 95) and drops an odd pixel: position
        // 101 becomes level 50, which a later opening draws as 100.
        Settings.VolumeLevel = int8_t(position / 2);
        DrawBar(190, int(position));
        gui::SetGadgetText(VolumeValueLabel, VolumeText(1.0526));
    }
    if (CursorOverGadget(VolumeControlLabel)) {
        Settings.VolumeControl = Settings.VolumeControl == 1 ? 0 : 1;
        gui::SetGadgetText(VolumeControlLabel, VolumeControlText());
        // Without volume control the level goes to full and the bar turns all light. Enabling it
        // again does not bring the earlier level back.
        if (Settings.VolumeControl == 0) {
            Settings.VolumeLevel = FullLevel;
            gui::SetGadgetText(VolumeValueLabel, "Max");
            DrawBar(0, 190);
        }
    }
    return CursorOverGadget(StartLabel);
}

void CloseOptionsWindow() {
    gui::RemoveShortcuts(OptionsWindow);
    gui::CloseWindow(OptionsWindow);
}

} // namespace

int64_t VolumeFromOptionsSlider() {
    // The 8 taken off below is the left margin DrawBar leaves. Both ends snap: 196 or more gives
    // 190, 12 or less gives 4; between them 108 gives 100.
    const int64_t x = int64_t(CursorPoint.X) - gui::GadgetRect(VolumeBarCanvas).X;
    if (x >= 196) return 190;
    if (x <= 12) return 4;
    return x - 8;
}

void ShowOptions() {
    OpenOptionsWindow();
    for (;;) {
        const gui::Event event = gui::WaitEvent(20);
        ReadCursorPosition();
        if (!CursorInWindow(OptionsWindow)) continue;
        if (event.Kind == gui::EventLeftButtonDown && Click()) break;
        if (event.Kind == gui::EventMouseMove) Hover();
        if (event.Kind == gui::EventShortcut && event.Id == EscapeEvent) {
            CloseOptionsWindow();
            Shutdown();
        }
    }
    CloseOptionsWindow();
    os::Sleep(20);
}
