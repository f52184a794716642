// Runs on the GTK backend under the media-controls test: offers the media controls, prints
// "media on" or "media off", then one line per media command it receives, and acts on a few
// as a player would: Play plays track 4, Next is refused while nothing plays, Quit ends it; a
// file handed over prints "open <path>". With "--hand <process> <file>..." it hands the files
// to the probe of that process instead and prints "handed" or "not handed".
#include "platform/gui/gui.h"
#include "platform/gui/media_controls.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (!gui::InitGui()) return 2;
    if (argc >= 3 && std::string(argv[1]) == "--hand") {
        const std::vector<std::string> files(argv + 3, argv + argc);
        Say(gui::HandToRunningCopy("TindorLight", std::atoll(argv[2]), files, 3000) ? "handed"
                                                                                    : "not handed");
        gui::EndGui();
        return 0;
    }
    if (!gui::StartMediaControls({"TindorLight", "Tindor light", "tindor-light", {"audio/flac"}})) {
        Say("media off");
        gui::EndGui();
        return 0;
    }
    gui::SetMediaTrack({"/tindor/track/3", "Caf\xC3\xA9 \xFF", "An album", 61500000, ""});
    gui::SetMediaAbilities({true, false, false});
    Say("media on");
    bool playing = false;
    for (;;) {
        const gui::Event event = gui::WaitEvent();
        if (event.Kind != gui::EventMediaCommand) continue;
        std::printf("command %d\n", event.Id);
        if (event.Id == gui::MediaOpen) std::printf("open %s\n", event.Files.c_str());
        std::fflush(stdout);
        if (event.Id == gui::MediaQuit) break;
        if (event.Id == gui::MediaPlay && !playing) {
            playing = true;
            gui::SetMediaTrack({"/tindor/track/4", "Second", "", 2000000, "/tmp/cover art.png"});
            gui::SetMediaAbilities({false, true, true});
            gui::SetMediaPosition(1500000);
            gui::SetMediaStatus(gui::MediaStatus::Playing);
            Say("playing");
        }
    }
    gui::EndGui();
    return 0;
}
