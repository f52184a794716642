/*
 * Builds the main window unseen, draws its canvases at rest, and owns the main picture and the
 * pieces cut from it. The picture has to be loaded before the canvases are made, because each
 * piece is copied while its canvas is created. Painters then fetch their piece through
 * BackgroundPiece when they erase a canvas. Picture and pieces last until FreeMainWindowPictures,
 * which a new build also calls first.
 */
#include "player/ui/main_window.h"

#include "player/ui/fields.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/painters.h"
#include "player/ui/palette.h"
#include "player/ui/windows.h"

#include <utility>
#include <vector>

namespace {

// Null before the first build, after a release, and when the picture did not load.
gui::Image* MainPicture;
// Canvas number and its piece. The images are owned here, so a pointer from BackgroundPiece must
// not be kept across a release or rebuild.
std::vector<std::pair<int, gui::Image*>> Pieces;

// Creates a canvas of the table and cuts its piece from the picture.
void CreatePieceCanvas(int canvas, const gui::Rect& place) {
    gui::CreateCanvas(canvas, MainWindow, place.X, place.Y, place.Width, place.Height);
    // Without a picture the canvas still exists; it just has no piece.
    if (!MainPicture) return;
    // From window to picture coordinates: the cover panel at y 24 takes its piece from y 0.
    gui::Rect r = PieceRect(place);
    if (gui::Image* piece = gui::CopyImageRect(MainPicture, r.X, r.Y, r.Width, r.Height))
        Pieces.emplace_back(canvas, piece);
}

void DrawPiece(int canvas) {
    if (!gui::StartDrawing(canvas)) return;
    if (const gui::Image* piece = BackgroundPiece(canvas)) gui::DrawImage(piece, 0, 0);
    gui::StopDrawing();
}

} // namespace

const gui::Image* BackgroundPiece(int canvas) {
    for (const auto& [owner, piece] : Pieces)
        if (owner == canvas) return piece;
    // Also the answer when the copy failed, so callers test for null before drawing.
    return nullptr;
}

void FreeMainWindowPictures() {
    for (auto& [owner, piece] : Pieces)
        gui::FreeImage(piece);
    // Emptying the list and nulling the picture lets this run again, or before any build, without
    // freeing an image twice.
    Pieces.clear();
    if (MainPicture) gui::FreeImage(MainPicture);
    MainPicture = nullptr;
}

void BuildMainWindow(int showCover) {
    BuildMainWindowFrom(MainPictureFile(), showCover);
}

void BuildMainWindowFrom(CarriedPicture picture, int showCover) {
    // A second build replaces the window and everything cut for the first.
    FreeMainWindowPictures();
    gui::OpenWindow(MainWindow, 0, 0, MainWidth, MainHeight, "Tindor light",
                    gui::WindowBorderless | gui::WindowCentred | gui::WindowInvisible,
                    WindowColour);
    SetWindowAlpha(MainWindow, 0);

    MainPicture = gui::LoadImageMemory(picture.Data, picture.Size);
    if (MainPicture)
        gui::CreatePicture(MainPictureGadget, MainWindow, MainPictureRect.X, MainPictureRect.Y,
                           MainPicture);

    if (showCover == 1) {
        CreatePieceCanvas(CoverPanel, CoverPanelRect);
        DrawPiece(CoverPanel);
    }

    gui::SetDefaultGadgetFont(ButtonFont);
    // Created without a size; the ResizeGadget call at the end gives it its place.
    gui::CreateTextLabel(TitleBar, MainWindow, 0, 0, 0, 0, "    Tindor light",
                         {ButtonFont, TitleTextColour, TitleBarColour, gui::LabelLeft});

    gui::CreateCanvas(CloseButton, MainWindow, CloseButtonRect.X, CloseButtonRect.Y,
                      CloseButtonRect.Width, CloseButtonRect.Height);
    gui::CreateCanvas(MinimizeButton, MainWindow, MinimizeButtonRect.X, MinimizeButtonRect.Y,
                      MinimizeButtonRect.Width, MinimizeButtonRect.Height);
    DrawCloseButton(0);
    DrawMinimizeButton(0);

    CreatePieceCanvas(RateLabel, RateLabelRect(showCover));
    DrawPiece(RateLabel);
    CreatePieceCanvas(PlaylistPanel, PlaylistPanelRect);
    DrawPiece(PlaylistPanel);
    CreatePieceCanvas(TotalTimeLabel, TotalTimeLabelRect);
    DrawTotalTime(0, 0); // the playlist is empty when the window is built
    CreatePieceCanvas(PageUpButton, PageUpButtonRect);
    CreatePieceCanvas(PageDownButton, PageDownButtonRect);
    // Paints both page buttons, so it comes after the two canvases exist.
    DrawPageArrows(0);
    CreatePieceCanvas(NowPlayingLine, NowPlayingLineRect);
    DrawPiece(NowPlayingLine);
    CreatePieceCanvas(VolumeBar, VolumeBarRect);
    DrawPiece(VolumeBar);

    const std::pair<int, gui::Rect> transport[] = {
        {StopButton, StopButtonRect}, {PlayButton, PlayButtonRect}, {PauseButton, PauseButtonRect},
        {NextButton, NextButtonRect}, {OpenButton, OpenButtonRect}, {JoinButton, JoinButtonRect}};
    // Plain canvases without pieces, as DrawTextButton covers them from edge to edge.
    for (const auto& [button, place] : transport)
        gui::CreateCanvas(button, MainWindow, place.X, place.Y, place.Width, place.Height);
    DrawStopButton();
    // The zeros mean at rest: not playing, not paused, no dialog open.
    DrawPlayButton(0);
    DrawPauseButton(0);
    DrawNextButton();
    DrawOpenButton(0);
    DrawJoinButton(0);

    gui::ResizeGadget(TitleBar, TitleBarRect.X, TitleBarRect.Y, TitleBarRect.Width,
                      TitleBarRect.Height);
}
