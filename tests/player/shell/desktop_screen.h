// The desktop tests' eyes: pixels of a virtual X screen read straight from the server (a
// screenshot of a small region costs a millisecond, so a test can poll a changing field),
// the windows xdotool finds, and the text ink of a field.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace desktop {

// A rectangle of the screen; pixels 0xRRGGBB.
struct Shot {
    int X = 0, Y = 0, Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
    uint32_t At(int x, int y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
    bool Empty() const { return Pixels.empty(); }
};

class Screen {
  public:
    explicit Screen(const std::string& display) : Server(XOpenDisplay(display.c_str())) {}
    ~Screen() {
        if (Server) XCloseDisplay(Server);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool Open() const { return Server != nullptr; }

    // The rectangle, clipped to the screen; empty when nothing of it is on the screen.
    Shot Grab(int x, int y, int width, int height) const {
        Shot shot;
        if (!Server) return shot;
        const int screenWidth = DisplayWidth(Server, DefaultScreen(Server));
        const int screenHeight = DisplayHeight(Server, DefaultScreen(Server));
        const int left = std::max(x, 0), top = std::max(y, 0);
        const int right = std::min(x + width, screenWidth);
        const int bottom = std::min(y + height, screenHeight);
        if (right <= left || bottom <= top) return shot;
        XImage* image =
            XGetImage(Server, DefaultRootWindow(Server), left, top, unsigned(right - left),
                      unsigned(bottom - top), AllPlanes, ZPixmap);
        if (image == nullptr) return shot;
        shot = {left, top, right - left, bottom - top, {}};
        shot.Pixels.resize(size_t(shot.Width) * size_t(shot.Height));
        for (int j = 0; j < shot.Height; ++j)
            for (int i = 0; i < shot.Width; ++i)
                shot.Pixels[size_t(j) * size_t(shot.Width) + size_t(i)] =
                    uint32_t(XGetPixel(image, i, j)) & 0xFFFFFF;
        XDestroyImage(image);
        return shot;
    }

  private:
    Display* Server;
};

// What a shell command prints; "" when it fails.
inline std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            text.append(chunk, n);
        if (pclose(pipe) != 0) text.clear();
    }
    return text;
}

struct Window {
    std::string Id; // "" when none was found
    int X = 0, Y = 0, Width = 0, Height = 0;
};

// The visible window of exactly that title, waited for up to the limit.
inline Window FindWindow(const std::string& title, int seconds) {
    // xdotool fails at once on an X error, as when a window it inspects goes away under it
    // (the start-up window closing as the main window comes): it is asked again until the
    // time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return Window{};
        const std::string found =
            Output("timeout " + std::to_string(left) +
                   " xdotool search --sync --onlyvisible --name '^" + title + "$' 2>/dev/null");
        const std::string id = found.substr(0, found.find('\n'));
        const std::string geometry =
            id.empty() ? std::string() : Output("xdotool getwindowgeometry --shell " + id);
        const size_t at = geometry.find("X=");
        Window window;
        if (at != std::string::npos &&
            std::sscanf(geometry.c_str() + at, "X=%d Y=%d WIDTH=%d HEIGHT=%d", &window.X, &window.Y,
                        &window.Width, &window.Height) == 4) {
            window.Id = id;
            return window;
        }
        usleep(50000);
    }
}

// Whether a visible window of that title exists now.
inline bool Showing(const std::string& title) {
    return !Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty();
}

inline int Distance(uint32_t a, uint32_t b) {
    int sum = 0;
    for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(int(a >> shift & 255) - int(b >> shift & 255));
    return sum;
}

// The right end of the text ink in the band [left, right) x [top, bottom) of a shot: one past
// the last column where a pixel lies far from the field's bare background (a shot of the same
// rectangle), and, with brighterOnly, brighter than it (light text over a bar that only
// darkens). 0 when there is no ink.
inline int InkEnd(const Shot& shot, const Shot& bare, int left, int right, int top, int bottom,
                  bool brighterOnly) {
    for (int x = right - 1; x >= left; --x)
        for (int y = top; y < bottom; ++y) {
            const uint32_t p = shot.At(x, y), b = bare.At(x, y);
            if (Distance(p, b) < 150) continue;
            if (brighterOnly && (p & 255) + (p >> 8 & 255) <= (b & 255) + (b >> 8 & 255)) continue;
            return x + 1;
        }
    return 0;
}

} // namespace desktop
