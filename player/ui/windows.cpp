/*
 * Sets window opacity and opens the start-up window, which stays up and counts as opened even when
 * its picture cannot be decoded or drawn.
 */
#include "player/ui/windows.h"

#include "platform/gui/gui.h"
#include "player/resources/pictures.h"
#include "player/ui/layout.h"
#include "player/ui/palette.h"

void SetWindowAlpha(int window, int alpha) {
    if (gui::WindowExists(window)) gui::SetWindowOpacity(window, alpha);
}

bool OpenStartupWindow() {
    if (!gui::OpenWindow(StartupWindow, 0, 0, StartupWidth, StartupHeight, "Tindor",
                         gui::WindowBorderless | gui::WindowCentred | gui::WindowTopmost,
                         WindowColour))
        return false;
    gui::SetWindowTopmost(StartupWindow, true);
    gui::CreateCanvas(StartupCanvas, StartupWindow, 0, 0, StartupWidth, StartupHeight);
    CarriedPicture file = StartupPictureFile();
    gui::Image* picture = gui::LoadImageMemory(file.Data, file.Size);
    if (picture && gui::StartDrawing(StartupCanvas)) {
        gui::DrawImage(picture, 0, 0);
        gui::StopDrawing();
    }
    // Freeing is tested apart from drawing, so a decoded picture is also released when drawing on
    // the canvas could not start.
    if (picture) gui::FreeImage(picture);
    return true;
}
