// The volume slider, the master volume and the fades.
#include <cmath>

#include "platform/gui/gui.h"
#include "platform/os/threads.h"
#include "player/device/device_state.h"
#include "player/engine/entry_points.h"
#include "player/playback/transport.h"
#include "player/shell/player_state.h"
#include "player/shell/settings_file.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"

// Turns a slider position into a gain and passes it to the engine in small timed steps, so that
// loudness glides instead of jumping. OutputGain holds the level the listener chose; the fades
// scale it but leave it unchanged, so FadeUp can return to it after FadeDown. Fades and long
// slider moves sleep between steps and hold up the calling thread until they end.
int64_t VolumePosition = 190;

namespace {

// Position 95 gives 0.5 and position 4 about 0.02, so the lowest slider position is still not
// silence.
float LevelOf(int64_t position) {
    return float(position) / 1.9f / 100.0f;
}

void DrawVolumeBar(int64_t position) {
    const gui::Image* piece = BackgroundPiece(VolumeBar);
    if (!gui::StartDrawing(VolumeBar)) return;
    if (piece != nullptr) gui::DrawImage(piece, 0, 0);
    for (int k = 0; k <= 120; k += 12)
        gui::Circle(k + 8, 8, 1, VolumeDarkColour);
    gui::SetDrawMode(gui::DrawAlphaBlend);
    const uint32_t knob = (VolumeLightColour & 0x00FFFFFFu) | (164u << 24);
    if (position == 190) gui::Circle(128, 8, 3, knob);
    const int x = int(std::lround(double(position) / 1.9 * 1.2 + 8));
    gui::Circle(x, 8, 4, knob);
    gui::SetDrawMode(gui::DrawOpaque);
    gui::StopDrawing();
}

} // namespace

void SetMasterVolume(float level) {
    Engine.Vexa_ASIO_ChannelSetVolume(0, -1, level);
}

// Takes 31 steps of 30 ms, finer near the end, and stops at 0.0002 of the gain; FadeDown goes to
// exactly zero.
void FadeOut() {
    const float gain = OutputGain.load();
    for (int n = 20; n >= 2; --n) {
        SetMasterVolume(gain * float(n) / 20.0f);
        os::Sleep(30);
    }
    for (int n = 9; n >= 1; --n) {
        SetMasterVolume(gain * float(n) / 100.0f);
        os::Sleep(30);
    }
    for (float factor : {0.006f, 0.002f, 0.0002f}) {
        SetMasterVolume(gain * factor);
        os::Sleep(30);
    }
}

void FadeDown() {
    const float gain = OutputGain.load();
    for (int n = 20; n >= 0; --n) {
        SetMasterVolume(gain * float(n) / 20.0f);
        os::Sleep(20);
    }
}

void FadeUp() {
    const float gain = OutputGain.load();
    for (int n = 0; n <= 20; ++n) {
        SetMasterVolume(gain * float(n) / 20.0f);
        os::Sleep(20);
    }
}

void SetVolumePosition(int64_t position) {
    const int64_t d = VolumePosition - position;
    // Full volume is stored as exactly 1, free of the rounding in LevelOf.
    OutputGain.store(position == 190 ? 1.0f : LevelOf(position));
    if (d > 8) {
        // From 190 to 100, d is 90: 15 steps from 189 down to 105, then the exact target below.
        for (int64_t k = 1; k <= d; k += 6) {
            SetMasterVolume(LevelOf(VolumePosition - k));
            os::Sleep(20);
        }
    } else if (d < -8) {
        for (int64_t k = 1; k <= -d; k += 6) {
            SetMasterVolume(LevelOf(VolumePosition + k));
            os::Sleep(10);
        }
    }
    SetMasterVolume(OutputGain.load());
    // Updated only now, because both ramps count from the old position.
    VolumePosition = position;
    if (Settings.VolumeControl == 1) DrawVolumeBar(position);
}

int64_t VolumeFromMainSlider() {
    const int x = CursorPoint.X - gui::GadgetRect(VolumeBar).X;
    if (x >= 126) return 190;
    if (x <= 12) return 4;
    // Between the end stops x = 13 gives 13 and x = 125 gives 190, so no further clamping is
    // needed.
    return std::lround(double(x) / 1.2 * 1.9 - 8);
}
