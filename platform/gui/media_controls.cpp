// The media controls' shared state: kept here, published by the backend on each change.
#include "platform/gui/gui.h"
#include "platform/gui/media_runtime.h"
#include "platform/gui/runtime.h"
#include "platform/os/threads.h"

namespace gui {

namespace {

// Backends read this through core::Media(), so each setter stores the new value before it calls
// MediaChanged.
core::MediaState State;
bool Running = false;

bool Usable() {
    return core::Initialised && os::OnMainThread();
}

} // namespace

namespace core {

const MediaState& Media() {
    return State;
}

} // namespace core

bool StartMediaControls(const MediaIdentity& identity) {
    if (!Usable()) return false;
    if (Running) return true;
    // Starts from defaults, with the identity in place before StartMedia, which publishes from
    // this state. If that fails, Running stays false and the setters do nothing.
    State = core::MediaState{};
    State.Identity = identity;
    Running = backend::StartMedia();
    return Running;
}

void StopMediaControls() {
    // Doesn't ask for Initialised, unlike the setters, so the controls can still be withdrawn when
    // that flag is off.
    if (!Running || !os::OnMainThread()) return;
    backend::StopMedia();
    Running = false;
    State = core::MediaState{};
}

bool MediaControlsRunning() {
    return Running;
}

void SetMediaStatus(MediaStatus status) {
    // Setting Playing twice tells the desktop once.
    if (!Running || !Usable() || State.Status == status) return;
    State.Status = status;
    backend::MediaChanged(backend::MediaChangedStatus);
}

void SetMediaTrack(const MediaTrack& track) {
    if (!Running || !Usable()) return;
    const MediaTrack& old = State.Track;
    // Every field is compared, so a new title or picture under the same Id still counts as a
    // change.
    if (old.Id == track.Id && old.Title == track.Title && old.Album == track.Album &&
        old.LengthMicroseconds == track.LengthMicroseconds && old.ArtPath == track.ArtPath)
        return;
    State.Track = track;
    backend::MediaChanged(backend::MediaChangedTrack);
}

void SetMediaAbilities(const MediaAbilities& abilities) {
    if (!Running || !Usable()) return;
    const MediaAbilities& old = State.Abilities;
    if (old.CanPlay == abilities.CanPlay && old.CanPause == abilities.CanPause &&
        old.CanGoNext == abilities.CanGoNext)
        return;
    State.Abilities = abilities;
    backend::MediaChanged(backend::MediaChangedAbilities);
}

void SetMediaPosition(int64_t microseconds) {
    // Stored without MediaChanged, so frequent position updates cause no notices.
    if (Running && Usable()) State.Position = microseconds;
}

} // namespace gui
