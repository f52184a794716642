// A headless session for the player's dialogs: the runtime with the player's fonts and
// palette, the engine libraries of this tree bound as the player binds them, virtual devices
// from a configuration of the test's own, and a script fed whenever the dialog waits.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "platform/os/system.h"
#include "player/engine/entry_points.h"
#include "player/shell/binding.h"
#include "player/shell/shutdown.h"
#include "player/ui/fonts.h"
#include "player/ui/palette.h"

namespace session {

// Shutdown is the dialogs' way out; in the test process itself it must not pass for success.
inline bool ShutdownExpected = false;
inline void RefuseUnexpectedShutdown(void*) {
    if (ShutdownExpected) return;
    std::fprintf(stderr, "unexpected Shutdown\n");
    _exit(2);
}

// Once per test program: the runtime and the look.
inline void StartRuntime() {
    static bool started = false;
    if (started) return;
    started = true;
    ASSERT_TRUE(gui::InitGui());
    LoadFonts();
    SetPalette();
    RegisterForShutdown(RefuseUnexpectedShutdown, nullptr);
}

// Once per test program: the runtime, the look and the libraries.
inline void Start() {
    StartRuntime();
    static bool bound = false;
    if (bound) return;
    bound = true;
    BindingFailure failure;
    ASSERT_TRUE(BindLibrariesFrom(TINDOR_LIB_DIR, failure)) << failure.Text;
    Engine.Vexa_ASIO_SetUnicode(1);
}

// A drivers.conf of the test's own, named by VEXA_DRIVERS.
class DeviceConfig {
  public:
    DeviceConfig() {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tindor-devices-" + std::to_string(os::CurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
#ifdef _WIN32
        _putenv_s("VEXA_DRIVERS", (folder_ / "drivers.conf").string().c_str());
#else
        setenv("VEXA_DRIVERS", (folder_ / "drivers.conf").c_str(), 1);
#endif
        Write("");
    }
    ~DeviceConfig() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // The devices the library lists before the configured ones (sound hardware).
    int Hardware() const {
        return hardware_;
    }
    void Write(const std::string& text) {
        std::ofstream(folder_ / "drivers.conf") << text;
        if (text.empty()) hardware_ = CountDevices();
    }
    std::string File(const std::string& name) const {
        return (folder_ / name).string();
    }

    static int CountDevices() {
        VexaDeviceInfo info{};
        int n = 0;
        while (Engine.Vexa_ASIO_GetDeviceInfo(uint32_t(n), &info))
            ++n;
        return n;
    }

  private:
    std::filesystem::path folder_;
    int hardware_ = 0;
};

// Steps run one at a time, each when the program finds its event queue empty.
class Script {
  public:
    using Step = std::function<void()>;
    Script() { headless::SetIdleHook(&Script::Idle, this); }
    ~Script() { headless::SetIdleHook(nullptr, nullptr); }
    Script& Then(Step step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    bool Finished() const { return next_ == steps_.size(); }

  private:
    static void Idle(void* context) {
        auto* self = static_cast<Script*>(context);
        if (self->next_ == self->steps_.size()) {
            // The dialog still waits with nothing left to give it: it would wait forever.
            std::fprintf(stderr, "the script ran out while the dialog still waits\n");
            std::abort();
        }
        self->steps_[self->next_++]();
    }
    std::vector<Step> steps_;
    size_t next_ = 0;
};

inline gui::Point Centre(int gadget) {
    const gui::Rect r = gui::GadgetRect(gadget);
    return {r.X + r.Width / 2, r.Y + r.Height / 2};
}
inline void ClickGadget(int gadget) {
    const gui::Point p = Centre(gadget);
    headless::Click(p.X, p.Y);
}
inline void MoveOver(int gadget) {
    const gui::Point p = Centre(gadget);
    headless::MoveCursor(p.X, p.Y);
}
// A gadget's place inside its window.
inline gui::Rect PlaceIn(int window, int gadget) {
    const gui::Rect w = gui::WindowRect(window);
    const gui::Rect g = gui::GadgetRect(gadget);
    return {g.X - w.X, g.Y - w.Y, g.Width, g.Height};
}

} // namespace session
