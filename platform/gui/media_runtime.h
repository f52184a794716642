// Inside the GUI runtime: the media controls' state both backends share, and what a
// backend provides to publish it.
#pragma once
#include "platform/gui/media_controls.h"

namespace gui::core {

struct MediaState {
    MediaIdentity Identity;
    MediaStatus Status = MediaStatus::Stopped;
    MediaTrack Track;
    MediaAbilities Abilities;
    int64_t Position = 0;
};

// Main thread.
const MediaState& Media();
// A command from the desktop, queued as an event.
void InputMediaCommand(int command);
// A file the desktop hands over, as a file:// URI (local: no host, or localhost), queued as
// MediaOpen with its path; false for any other URI.
bool InputMediaOpen(const std::string& uri);

} // namespace gui::core

namespace gui::backend {

enum MediaChange : uint32_t {
    MediaChangedStatus = 1,
    MediaChangedTrack = 2,
    MediaChangedAbilities = 4
};

// Publishes core::Media(); false when the desktop has no place for it.
bool StartMedia();
// Tells the desktop what changed in core::Media().
void MediaChanged(uint32_t changes);
void StopMedia();

} // namespace gui::backend
