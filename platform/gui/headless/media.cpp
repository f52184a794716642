// The headless backend's media controls: always offered unless a test says otherwise;
// publishing only counts the notices a desktop would get.
#include "platform/gui/headless/media_script.h"
#include "platform/gui/media_runtime.h"

namespace {

bool Offered = true;
bool Running = false;
int Notices = 0;

} // namespace

namespace gui::backend {

bool StartMedia() {
    Running = Offered;
    Notices = 0;
    return Running;
}

void MediaChanged(uint32_t) {
    ++Notices;
}

void StopMedia() {
    Running = false;
}

} // namespace gui::backend

namespace gui {

// No desktop, no other copy's controls to reach.
bool HandToRunningCopy(const std::string&, int64_t, const std::vector<std::string>&, uint32_t) {
    return false;
}

} // namespace gui

namespace headless {

void SendMediaCommand(gui::MediaCommand command) {
    gui::core::InputMediaCommand(command);
}

bool SendMediaOpen(const std::string& uri) {
    return gui::core::InputMediaOpen(uri);
}

PublishedMedia Media() {
    PublishedMedia media;
    if (!Running) return media;
    const gui::core::MediaState& state = gui::core::Media();
    media.Running = true;
    media.Identity = state.Identity;
    media.Status = state.Status;
    media.Track = state.Track;
    media.Abilities = state.Abilities;
    media.Position = state.Position;
    media.Notices = Notices;
    return media;
}

void SetMediaControlsOffered(bool offered) {
    Offered = offered;
}

} // namespace headless
