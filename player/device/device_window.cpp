/*
 * Lists the drivers in a topmost window and blocks until one is chosen; leaving without a choice
 * ends the program. Drivers are probed once, before the event loop, and entry r owns the labels
 * FirstRowLabel + r and FirstOutputLabel + r, which is how hovering and clicking find their
 * device. The labels also hold state: an output label's text is the pair picked so far, and a
 * row's colour tells whether it can be highlighted. A click on a row turns both into
 * SelectedDevice, OutputDevice and OutputPair.
 */
#include <vector>

#include "platform/gui/gui.h"
#include "platform/os/threads.h"
#include "player/device/device_rows.h"
#include "player/device/device_select.h"
#include "player/shell/shutdown.h"
#include "player/ui/fonts.h"
#include "player/ui/palette.h"

namespace {

constexpr int DeviceWindow = 21;
// With twelve rows at most, rows use ids 120 to 131 and output labels 200 to 211; a higher
// DeviceRowCount must keep the ranges apart.
constexpr int FirstRowLabel = 120;
constexpr int FirstOutputLabel = 200;
constexpr int CloseBox = 500;
constexpr int TitleLabel = 501;
constexpr int EscapeEvent = 398;
constexpr const char* FirstPairText = "Out 1";
constexpr const char* SecondPairText = "Out 2";
constexpr const char* NoDeviceText =
    "No output device found. Devices come from the sound server, the sound cards and "
    "~/.config/Quorvane/drivers.conf.";

void OpenDeviceWindow() {
    gui::OpenWindow(DeviceWindow, 0, 0, 820, 520, "audio device",
                    gui::WindowBorderless | gui::WindowCentred | gui::WindowTopmost,
                    DialogBackColour);
    if (gui::CreateCanvas(CloseBox, DeviceWindow, 770, 0, 50, 36) && gui::StartDrawing(CloseBox)) {
        gui::Box(0, 0, 50, 36, DialogBackColour);
        gui::Line(20, 11, 15, 15, WhiteColour);
        gui::Line(20, 25, 15, -15, WhiteColour);
        gui::StopDrawing();
    }
    gui::CreateTextLabel(TitleLabel, DeviceWindow, 0, 8, 770, 24, "Select ASIO driver",
                         {DialogFont, WhiteColour, DialogBackColour, gui::LabelCentred});
    gui::AddShortcut(DeviceWindow, gui::KeyEscape, 0, EscapeEvent);
}

// One row per driver found, probed with its channels.
std::vector<DeviceEntry> ListDevices() {
    std::vector<DeviceEntry> entries;
    std::string name;
    // Stops at the first index without a driver, so an entry's position in the list equals its
    // driver index.
    for (int index = 0; index < DeviceRowCount && ReadDeviceName(index, name); ++index) {
        DeviceEntry entry = ListedDevice(index, name);
        ProbeDevice(entry, index, true);
        const int y = 60 + 32 * index;
        // Grey marks a device without 44.1 kHz. Click refuses such a row, and Hover leaves it
        // alone because it recolours only white and highlighted rows.
        const uint32_t colour = entry.RateFlags[0] != 0 ? WhiteColour : DialogGreyColour;
        gui::CreateTextLabel(FirstRowLabel + index, DeviceWindow, 20, y, 720, 22,
                             DeviceRowText(entry),
                             {DialogFont, colour, DialogBackColour, gui::LabelLeft});
        // A row without a second pair still gets its label, empty and of zero height, so that
        // Click can read the text of any row.
        const bool pairs = entry.SecondPairChannel > 0;
        gui::CreateTextLabel(FirstOutputLabel + index, DeviceWindow, 750, y, 36, pairs ? 22 : 0,
                             pairs ? FirstPairText : "",
                             {DialogFont, WhiteColour, DialogBackColour, gui::LabelLeft});
        entries.push_back(entry);
    }
    // An empty list would leave the user guessing why there is nothing to choose.
    if (entries.empty())
        gui::CreateTextLabel(FirstRowLabel, DeviceWindow, 20, 60, 780, 22, NoDeviceText,
                             {DialogFont, WhiteColour, DialogBackColour, gui::LabelLeft});
    return entries;
}

void CloseDeviceWindow() {
    gui::RemoveShortcuts(DeviceWindow);
    gui::CloseWindow(DeviceWindow);
}

[[noreturn]] void LeaveWithoutChoice() {
    gui::CloseWindow(DeviceWindow);
    Shutdown();
}

void Hover(const std::vector<DeviceEntry>& entries) {
    for (size_t r = 0; r < entries.size(); ++r) {
        const int label = FirstRowLabel + int(r);
        // The present colour is compared first, so a label is set only when the cursor enters or
        // leaves it.
        const uint32_t colour = gui::GadgetTextColour(label);
        const bool over = CursorOverGadget(label);
        if (over && colour == WhiteColour) gui::SetGadgetTextColour(label, DialogHighlightColour);
        if (!over && colour == DialogHighlightColour) gui::SetGadgetTextColour(label, WhiteColour);
    }
}

// True when the click made the choice.
bool Click(const std::vector<DeviceEntry>& entries) {
    // Output labels switch between the pairs without making a choice. They start at x 750 and rows
    // end at 740, so one click cannot do both.
    for (size_t r = 0; r < entries.size(); ++r) {
        const int label = FirstOutputLabel + int(r);
        if (entries[r].SecondPairChannel == 0 || !CursorOverGadget(label)) continue;
        const bool first = gui::GadgetText(label) == FirstPairText;
        gui::SetGadgetText(label, first ? SecondPairText : FirstPairText);
    }
    for (size_t r = 0; r < entries.size(); ++r) {
        const DeviceEntry& entry = entries[r];
        if (entry.RateFlags[0] == 0 || !CursorOverGadget(FirstRowLabel + int(r))) continue;
        // A driver refused by name may still have passed the probe and look selectable, so it is
        // turned away here and the window stays open.
        if (entry.Kind == 4) {
            gui::ShowMessageBox("ASIO", "Selected device doesn't support Quorvane engine.",
                                gui::MessageIconInformation | gui::MessageSystemModal);
            return false;
        }
        SelectedDevice = entry;
        OutputDevice = entry.DeviceIndex;
        // The empty label of a device without a second pair compares unequal and gives pair 0.
        // With "Out 2" showing and SecondPairChannel 2, OutputPair becomes 2.
        const bool second = gui::GadgetText(FirstOutputLabel + int(r)) == SecondPairText;
        OutputPair = second ? entry.SecondPairChannel : 0;
        return true;
    }
    if (CursorOverGadget(CloseBox)) LeaveWithoutChoice();
    return false;
}

} // namespace

void ChooseOutputDevice() {
    OpenDeviceWindow();
    // The window must be open by now, since listing adds the labels to it.
    const std::vector<DeviceEntry> entries = ListDevices();
    for (;;) {
        const gui::Event event = gui::WaitEvent(20);
        // Read before the tests below, because they all use the shared CursorPoint.
        ReadCursorPosition();
        if (!CursorInWindow(DeviceWindow)) continue;
        if (event.Kind == gui::EventLeftButtonDown && Click(entries)) break;
        if (event.Kind == gui::EventMouseMove) Hover(entries);
        if (event.Kind == gui::EventShortcut && event.Id == EscapeEvent) LeaveWithoutChoice();
    }
    CloseDeviceWindow();
    os::Sleep(20);
}
