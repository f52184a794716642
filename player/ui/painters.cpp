/*
 * Paints the main window's buttons through three shared routines: a filled box with text, a filled
 * box with a cross or bar, and chevrons over a background piece. The public functions choose the
 * canvas, place, text and colours from the flag they receive. No flag is remembered here, so a
 * caller must repaint when one changes. A flag counts as set only when it is exactly 1.
 */
#include "player/ui/painters.h"

#include "platform/gui/gui.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"

namespace {

constexpr uint32_t NextFill = gui::Rgb(86, 188, 209);
constexpr uint32_t OpenJoinFill = gui::Rgb(93, 193, 214);
constexpr uint32_t PlayingText = gui::Rgb(160, 255, 96);
constexpr uint32_t PausedText = gui::Rgb(192, 255, 96);

void DrawTextButton(int canvas, const char* label, int textX, uint32_t fill, uint32_t text) {
    // StopDrawing belongs only to a start that succeeded, hence the early return.
    if (!gui::StartDrawing(canvas)) return;
    // The fill wipes the previous label before it is drawn again, perhaps in another colour.
    gui::Box(0, 0, TransportButtonWidth, TransportButtonHeight, fill);
    gui::SetDrawFont(ButtonFont);
    // textX is a fixed offset picked for each label, not measured, so a new label or font needs a
    // new offset.
    gui::DrawString(textX, 0, label, text);
    gui::StopDrawing();
}

void DrawTitleButton(int canvas, const gui::Rect& place, uint32_t fill, bool cross) {
    if (!gui::StartDrawing(canvas)) return;
    gui::Box(0, 0, place.Width, place.Height, fill);
    if (cross) {
        // Both strokes span x 20 to 30 and y 7 to 17, crossing at (25, 12), the height of the
        // minimize bar.
        gui::LineXY(20, 7, 30, 17, WhiteColour);
        gui::LineXY(20, 17, 30, 7, WhiteColour);
    } else {
        gui::LineXY(20, 12, 30, 12, WhiteColour);
    }
    gui::StopDrawing();
}

// Two chevrons, each with its tip at (17, tipY[i]) and its arms reaching rise pixels
// back, away from the direction it points.
void DrawPageButton(int canvas, const int (&tipY)[2], int rise, bool shown) {
    if (!gui::StartDrawing(canvas)) return;
    // This is also how the chevrons vanish: with shown false nothing is drawn over the piece.
    if (const gui::Image* piece = BackgroundPiece(canvas)) gui::DrawImage(piece, 0, 0);
    if (shown) {
        for (int tip : tipY) {
            gui::LineXY(17, tip, 11, tip + rise, AccentColour);
            gui::LineXY(17, tip, 23, tip + rise, AccentColour);
        }
    }
    gui::StopDrawing();
}

} // namespace

void DrawStopButton() {
    DrawTextButton(StopButton, "stop", 16, ButtonColour, WhiteColour);
}

void DrawPlayButton(int playing) {
    DrawTextButton(PlayButton, "play", 16, ButtonColour, playing == 1 ? PlayingText : WhiteColour);
}

void DrawPauseButton(int paused) {
    DrawTextButton(PauseButton, "pause", 10, ButtonColour, paused == 1 ? PausedText : WhiteColour);
}

void DrawNextButton() {
    DrawTextButton(NextButton, "next", 16, NextFill, WhiteColour);
}

void DrawOpenButton(int active) {
    DrawTextButton(OpenButton, "open", 13, active == 1 ? ButtonColour : OpenJoinFill, WhiteColour);
}

void DrawJoinButton(int active) {
    DrawTextButton(JoinButton, "join", 18, active == 1 ? ButtonColour : OpenJoinFill, WhiteColour);
}

void DrawCloseButton(int hover) {
    DrawTitleButton(CloseButton, CloseButtonRect, hover == 1 ? CloseHoverColour : TitleBarColour,
                    true);
}

void DrawMinimizeButton(int hover) {
    DrawTitleButton(MinimizeButton, MinimizeButtonRect,
                    hover == 1 ? MinimizeHoverColour : TitleBarColour, false);
}

void DrawPageArrows(int shown) {
    // A positive rise puts the arm ends below the tip, so the chevron points up: tip 9 with rise 6
    // ends at y 15. The negative rise turns it over: tip 16 ends at y 10.
    DrawPageButton(PageUpButton, {9, 17}, 6, shown == 1);
    DrawPageButton(PageDownButton, {16, 24}, -6, shown == 1);
}
