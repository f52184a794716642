// A headless runtime with the player's fonts and palette, and the main window built in
// one layout, for the tests of the look.
#pragma once
#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"
#include "player/resources/pictures.h"
#include "player/ui/fonts.h"
#include "player/ui/layout.h"
#include "player/ui/main_window.h"
#include "player/ui/palette.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

class Look : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui::InitGui());
        LoadFonts();
        SetPalette();
        CarriedPicture file = MainPictureFile();
        Picture = gui::LoadImageMemory(file.Data, file.Size);
        ASSERT_NE(Picture, nullptr);
    }
    void TearDown() override {
        FreeMainWindowPictures();
        gui::FreeImage(Picture);
        headless::Reset();
    }

    // The pixel of MainPicture under canvas pixel (x, y) of an element at place.
    uint32_t PictureUnder(const gui::Rect& place, int x, int y) const {
        return gui::ImagePixel(Picture, place.X + x, place.Y - PictureTop + y);
    }

    // Canvas pixels that differ from what expected(x, y) gives, up to a few reported.
    int Mismatches(int canvas, const gui::Rect& place,
                   const std::function<uint32_t(int, int)>& expected) const {
        int count = 0;
        for (int y = 0; y < place.Height; ++y)
            for (int x = 0; x < place.Width; ++x) {
                uint32_t got = headless::CanvasPixel(canvas, x, y);
                uint32_t want = expected(x, y);
                if (got != want && ++count <= 3)
                    ADD_FAILURE() << "canvas " << canvas << " pixel (" << x << ", " << y
                                  << "): " << std::hex << got << " instead of " << want;
            }
        return count;
    }

    int MismatchesWithPicture(int canvas, const gui::Rect& place) const {
        return Mismatches(canvas, place, [&](int x, int y) { return PictureUnder(place, x, y); });
    }

    gui::Image* Picture = nullptr;
};
