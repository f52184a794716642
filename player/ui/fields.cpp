/*
 * Formats and repaints the total-time and rate fields. Both painters lay the background piece over
 * the canvas first, which erases the old text, and add new text only when there is enough to show.
 * TotalTimeText does its arithmetic without touching a canvas.
 */
#include "player/ui/fields.h"

#include "platform/gui/gui.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"

#include <cmath>
#include <cstdio>

namespace {

// Characters as the player counts them: UTF-16 code units of the UTF-8 text.
size_t CharacterCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text) {
        // Continuation bytes are skipped, so a three-byte character counts once; a four-byte one
        // gets its second count below.
        if ((c & 0xC0) != 0x80) ++count;
        if (c >= 0xF0) ++count; // a surrogate pair
    }
    return count;
}

// On true the drawing is left open and the caller must end it with StopDrawing; on false there is
// nothing to close.
bool StartWithPiece(int canvas) {
    if (!gui::StartDrawing(canvas)) return false;
    if (const gui::Image* piece = BackgroundPiece(canvas)) gui::DrawImage(piece, 0, 0);
    return true;
}

} // namespace

std::string TotalTimeText(int64_t totalBytes, int32_t rate) {
    // A rate of 0 with bytes present would divide by zero; there is no time to show.
    if (totalBytes <= 0 || rate <= 0) return {};
    // Each unit of rate stands for 8 bytes: 1411200000 bytes at 44100 make 4000 seconds, shown as
    // " 1:06:40".
    const double seconds = double(totalBytes) / rate / 8;
    const auto hours = int64_t(std::trunc(seconds / 60 / 60));
    const auto minutes = int64_t(std::trunc(seconds / 60));
    const auto wholeSeconds = int64_t(std::trunc(seconds));
    char text[48];
    if (hours != 0)
        std::snprintf(text, sizeof text, "%2lld:%02lld:%02lld", (long long)(hours % 99),
                      (long long)(minutes % 60), (long long)(wholeSeconds % 60));
    else
        std::snprintf(text, sizeof text, "%3lld:%02lld", (long long)minutes,
                      (long long)(wholeSeconds % 60));
    return text;
}

void DrawTotalTime(int64_t totalBytes, int32_t rate) {
    if (!StartWithPiece(TotalTimeLabel)) return;
    std::string text = TotalTimeText(totalBytes, rate);
    if (!text.empty()) {
        gui::SetDrawFont(LabelFont);
        // The width is measured after the font is set, since TextWidth is not told which font to
        // use.
        gui::DrawString(TotalTimeLabelRect.Width - gui::TextWidth(text), 2, text, TitleTextColour);
    }
    gui::StopDrawing();
}

void DrawRateText(const std::string& text) {
    if (!StartWithPiece(RateLabel)) return;
    if (CharacterCount(text) > 2) {
        gui::SetDrawFont(LabelFont);
        gui::DrawString((RateLabelWidth - gui::TextWidth(text)) / 2, 2, text, AccentColour);
    }
    gui::StopDrawing();
}
