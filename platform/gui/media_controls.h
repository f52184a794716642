// The desktop's media controls: media keys and the desktop's own player panel. The program
// announces itself and what it plays; the user's commands come back through the event queue
// as EventMediaCommand, with Id one of MediaCommand. Main thread only, after InitGui.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace gui {

enum MediaCommand : int {
    MediaPlayPause = 1,
    MediaPlay,
    MediaPause,
    MediaStop,
    MediaNext,
    MediaRaise, // bring the program's window forward
    MediaQuit,
    MediaOpen, // the event's Files: the local path of one file the desktop hands over
};

enum class MediaStatus { Stopped, Playing, Paused };

struct MediaIdentity {
    std::string Name;         // the program's one-word name (letters and digits): its service name
    std::string DisplayName;  // as the desktop shows it
    std::string DesktopEntry; // the installed desktop entry's name, without ".desktop"
    // The types of file the program opens; with none, the desktop is offered no file to open.
    std::vector<std::string> MimeTypes;
};

struct MediaTrack {
    // The track's identity as a path of words ("/player/track/17": letters, digits and
    // underscores between slashes); empty for no track.
    std::string Id;
    std::string Title;
    std::string Album;
    int64_t LengthMicroseconds = 0; // 0: unknown
    std::string ArtPath;            // a local picture file, or empty
};

// What the commands would do now; a desktop greys out the buttons of those that would not.
struct MediaAbilities {
    bool CanPlay = false;
    bool CanPause = false;
    bool CanGoNext = false;
};

// Offers the controls to the desktop. False where the desktop offers none (no session
// bus): the program runs on without them. Calling it again while they run does nothing.
bool StartMediaControls(const MediaIdentity& identity);
// Withdraws them (EndGui does too).
void StopMediaControls();
bool MediaControlsRunning();

void SetMediaStatus(MediaStatus status);
void SetMediaTrack(const MediaTrack& track);
void SetMediaAbilities(const MediaAbilities& abilities);
// The position within the track; the desktop reads it when it wants it.
void SetMediaPosition(int64_t microseconds);

// Asks the copy of this program that runs as process processId, with its controls under
// identity name `name`, to come forward (Raise) and to open each file (one OpenUri a file, in
// order). Waits up to waitMs for its controls to appear, as a copy that is still starting
// offers them only once its main window shows. False when it cannot be reached.
bool HandToRunningCopy(const std::string& name, int64_t processId,
                       const std::vector<std::string>& files, uint32_t waitMs);

} // namespace gui
