// Arbitrary bytes as a cover picture. Beyond not crashing: a decoded picture has a size
// within the limits, and the player's uses of it (a cover stretched to its panel, a piece
// cut out) work on it.
#include "platform/gui/gui.h"

#include <cstdint>
#include <cstdlib>

namespace {

// A few hundred bytes may claim 16384 x 16384 pixels, which decode as grey and take seconds to
// decode and stretch under the sanitizers while reaching no other path: pictures that claim
// more than this are left out.
constexpr uint64_t PixelBound = 1 << 20;

uint32_t Be(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// What the PNG header or any JPEG frame header in the input claims, at most.
bool ClaimsTooManyPixels(const uint8_t* data, size_t size) {
    if (size >= 24 && data[0] == 0x89 && uint64_t(Be(data + 16, 4)) * Be(data + 20, 4) > PixelBound)
        return true;
    for (size_t i = 0; i + 9 <= size; ++i) {
        const uint8_t m = data[i + 1];
        const bool frame =
            data[i] == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame && uint64_t(Be(data + i + 5, 2)) * Be(data + i + 7, 2) > PixelBound) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ClaimsTooManyPixels(data, size)) return 0;
    gui::Image* image = gui::LoadImageMemory(data, size);
    if (!image) return 0;
    const int width = gui::ImageWidth(image), height = gui::ImageHeight(image);
    if (width < 1 || height < 1 || width > 16384 || height > 16384 ||
        uint64_t(width) * height > (uint64_t(1) << 24))
        abort();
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
