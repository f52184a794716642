// The headless backend's media controls: commands sent as the desktop sends them, and what
// the program has published, as the desktop would read it. Main thread.
#pragma once
#include "platform/gui/media_controls.h"

namespace headless {

// Queues the command as the desktop's media keys or player panel deliver it.
void SendMediaCommand(gui::MediaCommand command);
// Hands over one file as the desktop's OpenUri does; false for a URI it refuses.
bool SendMediaOpen(const std::string& uri);

struct PublishedMedia {
    bool Running = false;
    gui::MediaIdentity Identity;
    gui::MediaStatus Status = gui::MediaStatus::Stopped;
    gui::MediaTrack Track;
    gui::MediaAbilities Abilities;
    int64_t Position = 0;
    int Notices = 0; // changes told to the desktop since the controls started
};
PublishedMedia Media();

// False: the desktop offers no media controls (no session bus), so StartMediaControls fails.
// Reset makes it true again.
void SetMediaControlsOffered(bool offered);

} // namespace headless
