// The carried pictures as they are embedded: exact sizes, fully opaque, and every drawing
// of the main window readable on the part of MainPicture it is drawn on.
#include "player/resources/pictures.h"
#include "player/ui/layout.h"
#include "player/ui/palette.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Four bytes a pixel, rows from the top without padding. At points to the red byte and checks no
// bounds: with a width of 822, (2, 1) starts at byte (822 + 2) * 4 = 3296.
struct Pixels {
    int Width = 0, Height = 0;
    bool FileHasAlpha = false;
    std::vector<uint8_t> Rgba;
    const uint8_t* At(int x, int y) const { return &Rgba[(size_t(y) * Width + x) * 4]; }
};

bool Decode(CarriedPicture file, Pixels& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.Data, file.Size)) return false;
    // The format still describes the file here; the assignment below replaces it with the wanted
    // one. The linear flag marks 16-bit files, so only alpha with 8-bit channels counts.
    out.FileHasAlpha =
        (image.format & PNG_FORMAT_FLAG_ALPHA) != 0 && (image.format & PNG_FORMAT_FLAG_LINEAR) == 0;
    // Asking for RGBA makes libpng add an alpha of 255 where a file has none, which is why
    // FileHasAlpha is kept apart from the pixels. PNG_IMAGE_SIZE depends on this format, so the
    // buffer is sized afterwards.
    image.format = PNG_FORMAT_RGBA;
    out.Width = int(image.width);
    out.Height = int(image.height);
    out.Rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.Rgba.data(), 0, nullptr) != 0;
}

struct Tone {
    double R, G, B;
};

// The top byte is dropped, so a colour's own alpha plays no part; a translucent drawing has to go
// through Blend.
Tone ToneOf(uint32_t argb) {
    return {double(argb >> 16 & 255), double(argb >> 8 & 255), double(argb & 255)};
}

// Relative luminance of an sRGB colour, as WCAG defines it.
double Luminance(Tone t) {
    auto linear = [](double c) {
        c /= 255;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(t.R) + 0.7152 * linear(t.G) + 0.0722 * linear(t.B);
}

// The order of the arguments does not matter. Equal tones give 1, and black against white gives
// 1.05 / 0.05 = 21, the largest possible ratio.
double Contrast(Tone a, Tone b) {
    double la = Luminance(a), lb = Luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// The mean of the stored sRGB values, taken before any conversion to luminance. The rectangle must
// lie inside the picture and must not be empty, since n divides the sums.
Tone Average(const Pixels& p, gui::Rect r) {
    double sum[3] = {0, 0, 0};
    for (int y = r.Y; y < r.Y + r.Height; ++y)
        for (int x = r.X; x < r.X + r.Width; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += p.At(x, y)[c];
    double n = double(r.Width) * r.Height;
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// Alpha 0 leaves under as it is and 255 gives over. With alpha 24, a channel of 200 under 20
// becomes 200 - 180 * 24 / 255, about 183.
Tone Blend(Tone under, Tone over, int alpha) {
    double a = alpha / 255.0;
    return {under.R + (over.R - under.R) * a, under.G + (over.G - under.G) * a,
            under.B + (over.B - under.B) * a};
}

TEST(Pictures, AreOpaqueRgbaAtTheirExactSizes) {
    struct Case {
        const char* Name;
        CarriedPicture File;
        int Width, Height;
    } cases[] = {{"StartupPicture", StartupPictureFile(), 530, 320},
                 {"MainPicture", MainPictureFile(), 822, 496}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Pixels p;
        ASSERT_TRUE(Decode(c.File, p));
        EXPECT_TRUE(p.FileHasAlpha) << "an 8-bit RGBA file";
        ASSERT_EQ(p.Width, c.Width);
        ASSERT_EQ(p.Height, c.Height);
        size_t translucent = 0;
        for (size_t i = 3; i < p.Rgba.size(); i += 4)
            translucent += p.Rgba[i] != 255;
        EXPECT_EQ(translucent, 0u);
    }
}

TEST(Pictures, EveryDrawingIsReadableOnItsPiece) {
    SetPalette();
    Pixels p;
    ASSERT_TRUE(Decode(MainPictureFile(), p));
    // The averages below read pixels without bounds checks, so a picture of another size has to
    // end the test here.
    ASSERT_EQ(p.Width, MainPictureWidth);
    ASSERT_EQ(p.Height, MainPictureHeight);

    const Tone nowPlaying = Average(p, PieceRect(NowPlayingLineRect));
    // The title is drawn over the darkening box of the line and the played part's bar.
    const Tone underTitle = Blend(Blend(nowPlaying, {20, 20, 20}, 24), {6, 60, 68}, 32);
    const Tone volume = Average(p, PieceRect(VolumeBarRect));

    // Least is the smallest contrast accepted: 4.5 for ordinary text, 3 for shapes and for the
    // selected row.
    struct Case {
        const char* Drawing;
        Tone Drawn;
        Tone Under;
        double Least;
    } cases[] = {
        {"rate text, cover view on", ToneOf(AccentColour),
         Average(p, PieceRect(RateLabelCoverRect)), 4.5},
        {"rate text, cover view off", ToneOf(AccentColour),
         Average(p, PieceRect(RateLabelNoCoverRect)), 4.5},
        {"playlist row", ToneOf(PlaylistTextColour), Average(p, PieceRect(PlaylistPanelRect)), 4.5},
        // The accent blue reaches 4.5 only on near-black, where the dark-blue rows would
        // vanish; on the light sheet it is held to the level of large text.
        {"selected playlist row", ToneOf(AccentColour), Average(p, PieceRect(PlaylistPanelRect)),
         3},
        {"total time", ToneOf(TitleTextColour), Average(p, PieceRect(TotalTimeLabelRect)), 4.5},
        {"now-playing title", ToneOf(TitleTextColour), nowPlaying, 4.5},
        {"now-playing title over its bar", ToneOf(TitleTextColour), underTitle, 4.5},
        {"page-up chevrons", ToneOf(AccentColour), Average(p, PieceRect(PageUpButtonRect)), 3},
        {"page-down chevrons", ToneOf(AccentColour), Average(p, PieceRect(PageDownButtonRect)), 3},
        {"volume dots", ToneOf(VolumeDarkColour), volume, 3},
        // The knob blends its colour over the bar at alpha 164.
        {"volume knob", Blend(volume, ToneOf(VolumeLightColour), 164), volume, 3},
    };
    // A row that fails does not stop the loop, so the ratios of all drawings are printed for
    // comparison.
    for (const Case& c : cases) {
        double ratio = Contrast(c.Drawn, c.Under);
        EXPECT_GE(ratio, c.Least) << c.Drawing;
        std::printf("%-32s %5.2f (at least %.1f)\n", c.Drawing, ratio, c.Least);
    }
}

} // namespace
