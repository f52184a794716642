// Arbitrary bytes as a cover picture. Beyond not crashing: a decoded picture has a size
// within the limits, and the player's uses of it (a cover stretched to its panel, a piece
// cut out) work on it.
#include "platform/gui/gui.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gui::Image* image = gui::LoadImageMemory(data, size);
    if (!image) return 0;
    const int width = gui::ImageWidth(image), height = gui::ImageHeight(image);
    if (width < 1 || height < 1 || width > 16384 || height > 16384) abort();
    gui::ImagePixel(image, width - 1, height - 1);
    gui::Image* cover = gui::ResizeImage(image, 22, 22);
    if (!cover || gui::ImageWidth(cover) != 22 || gui::ImageHeight(cover) != 22) abort();
    gui::Image* piece = gui::CopyImageRect(image, width / 2, height / 2, width, height);
    if (!piece || gui::ImageWidth(piece) != width - width / 2) abort();
    gui::FreeImage(piece);
    gui::FreeImage(cover);
    gui::FreeImage(image);
    return 0;
}
