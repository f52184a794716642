#include "platform/gui/gui.h"
#include "player/device/device_select.h"

namespace {

bool CursorWithin(const gui::Rect& r) {
    // Widths are never negative, so 64-bit sums cannot wrap near the integer limits.
    const int64_t x = CursorPoint.X;
    const int64_t y = CursorPoint.Y;
    return x >= r.X && x < int64_t(r.X) + r.Width && y >= r.Y && y < int64_t(r.Y) + r.Height;
}

} // namespace

void ReadCursorPosition() {
    CursorPoint = {};
    const gui::Point point = gui::CursorPosition();
    CursorPoint = {point.X, point.Y};
}

bool CursorOverGadget(int gadget) {
    return CursorWithin(gui::GadgetRect(gadget));
}

bool CursorInWindow(int window) {
    return CursorWithin(gui::WindowRect(window));
}
