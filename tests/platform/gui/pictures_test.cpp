// Picture decoding (the PNG and JPEG variants a cover folder holds), resizing, cut-outs and
// painting pictures over canvases. The pictures are written by ImageMagick into a fresh
// fixture folder at test time, which the Windows build's run reads.
#include "platform/gui/gui.h"
#include "platform/gui/headless/script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Set once by SetUpTestSuite before the first test runs and only read afterwards. It ends in a
// slash, so a file name is appended to it directly.
std::string Folder;

// The command itself comes back on failure, so an ASSERT_EQ against "" names the step that broke.
// The Windows branch of the setup calls no command, hence maybe_unused.
[[maybe_unused]] std::string RunCommand(const std::string& command) {
    int status = std::system((command + " 2>&1").c_str());
    return status == 0 ? "" : "failed: " + command;
}

// A file that cannot be opened gives an empty vector rather than an error, so callers check the
// size before they index into the bytes.
std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Four 8 x 8 blocks of flat colour, so a lossy JPEG keeps them close.
const uint32_t Colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF3020C0, 0xFFC86432};
// The levels lie 85 apart, far more than the tolerance of 4 used for the grey JPEG, so one block
// cannot pass for its neighbour.
const uint32_t Greys[4] = {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF};

// Four pixels, RGBA as stored: opaque, half, barely and not at all covering.
const unsigned char Tones[4][4] = {
    {200, 100, 50, 255}, {200, 100, 50, 128}, {10, 250, 90, 1}, {90, 30, 220, 0}};

// Writes the plain-text form of PPM, so the stream needs no binary mode. The top byte of a colour,
// its alpha, is dropped because the format has no place for it.
[[maybe_unused]] void WritePpm(const std::string& path, const uint32_t* blocks) {
    std::ofstream out(path);
    out << "P3\n16 16\n255\n";
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Blocks run left to right, then down: x = 9, y = 3 gives 0 * 2 + 1 = 1, the top right
            // one, and x = 2, y = 12 gives 1 * 2 + 0 = 2, the bottom left one.
            // DecodeToTheRightSizeAndColours relies on the same order.
            uint32_t c = blocks[(y / 8) * 2 + x / 8];
            out << (c >> 16 & 255) << ' ' << (c >> 8 & 255) << ' ' << (c & 255) << '\n';
        }
}

class Pictures : public ::testing::Test {
  protected:
    // Runs once for the whole suite, since starting the converter for each test would repeat the
    // same work. The tests share the files but load and free their own images.
    static void SetUpTestSuite() {
#ifdef _WIN32
        // No ImageMagick under Wine: the pictures are the ones the Linux build's run made.
        Folder = TINDOR_LINUX_FIXTURE_DIR "gui-pictures/";
        // tones.png is the last file the other branch writes, and that branch stops at its first
        // failed step, so finding it means the earlier pictures were made too.
        ASSERT_FALSE(ReadAll(Folder + "tones.png").empty()) << "run the Linux build's test first";
#else
        Folder = TINDOR_FIXTURE_DIR "gui-pictures/";
        // The old folder goes first, so that a picture left by an earlier run cannot stand in for
        // one that a failing step did not write.
        ASSERT_EQ(RunCommand("rm -rf " + Folder + " && mkdir -p " + Folder), "");
        WritePpm(Folder + "colour.ppm", Colours);
        WritePpm(Folder + "grey.ppm", Greys);
        const std::string c = "convert " + Folder + "colour.ppm ",
                          g = "convert " + Folder + "grey.ppm ";
        // The order counts: rgb.png must exist before it is copied under the accented name, and
        // stripes.pbm before it is converted. In a PBM a 0 is white and a 1 black, so the stripes
        // start with white at column 0.
        const std::string steps[] = {
            c + "PNG24:" + Folder + "rgb.png",
            // A name that is not ASCII (wide-character calls on Windows).
            "cp " + Folder + "rgb.png '" + Folder + "Pochette été.png'",
            c + "PNG8:" + Folder + "palette.png",
            c + "-depth 16 -define png:exclude-chunks=gAMA,cHRM,sRGB PNG48:" + Folder + "deep.png",
            c + "-interlace PNG PNG24:" + Folder + "interlaced.png",
            g + "-define png:color-type=0 -define png:bit-depth=8 " + Folder + "grey.png",
            c + "-alpha set -channel A -evaluate set 50% +channel PNG32:" + Folder + "alpha.png",
            c + "-quality 95 " + Folder + "baseline.jpg",
            c + "-quality 95 -interlace JPEG " + Folder + "progressive.jpg",
            g + "-quality 95 -colorspace Gray -type Grayscale " + Folder + "grey.jpg",
            c + "-quality 95 -colorspace CMYK " + Folder + "cmyk.jpg",
            "printf 'P1\\n8 8\\n' > " + Folder +
                "stripes.pbm && for i in 1 2 3 4 5 6 7 8; do "
                "echo '0 1 0 1 0 1 0 1' >> " +
                Folder + "stripes.pbm; done",
            "convert " + Folder + "stripes.pbm PNG24:" + Folder + "stripes.png",
            "convert -size 500x300 xc:'#204080' " + Folder + "wide.png",
            // At the pixel bound (16 megapixels) and one column beyond it.
            "convert -size 4096x4096 xc:gray -define png:color-type=0 -define png:bit-depth=8 " +
                Folder + "bound.png",
            "convert -size 4097x4096 xc:gray -define png:color-type=0 -define png:bit-depth=8 " +
                Folder + "over.png",
            "convert -size 4097x4096 xc:gray -quality 50 " + Folder + "over.jpg",
        };
        for (const std::string& step : steps)
            ASSERT_EQ(RunCommand(step), "");
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before the next command reads it. The explicit size keeps the zero byte in the
        // last tone, where a plain C string would end.
        std::ofstream(Folder + "tones.pam", std::ios::binary)
            << "P7\nWIDTH 4\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
            << std::string(reinterpret_cast<const char*>(Tones), sizeof Tones);
        ASSERT_EQ(RunCommand("convert " + Folder + "tones.pam PNG32:" + Folder + "tones.png"), "");
#endif
    }
    // The folder stays for the Windows build's run.
};

// Compares all four bytes, alpha included, and a difference equal to the tolerance still passes.
// The casts to int matter: an unsigned difference would wrap round instead of going negative.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > tolerance) return false;
    return true;
}

TEST_F(Pictures, DecodeToTheRightSizeAndColours) {
    struct Case {
        const char* File;
        const uint32_t* Expected;
        int Tolerance;
    };
    // The PNG variants are lossless, so palette, 16-bit, interlaced and grey files must all come
    // out as the exact 8-bit colours. The JPEGs get a margin for compression, the widest for the
    // one that also goes through CMYK.
    const Case cases[] = {
        {"rgb.png", Colours, 0},          {"palette.png", Colours, 0},     {"deep.png", Colours, 0},
        {"Pochette été.png", Colours, 0}, {"interlaced.png", Colours, 0},  {"grey.png", Greys, 0},
        {"baseline.jpg", Colours, 8},     {"progressive.jpg", Colours, 8}, {"grey.jpg", Greys, 4},
        {"cmyk.jpg", Colours, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        gui::Image* image = gui::LoadImageFile(Folder + c.File);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(gui::ImageWidth(image), 16);
        EXPECT_EQ(gui::ImageHeight(image), 16);
        // Block 3, for example, is sampled at (1 * 8 + 4, 1 * 8 + 4) = (12, 12).
        for (int block = 0; block < 4; ++block) {
            // The centre of each block, away from the lossy edges.
            uint32_t pixel = gui::ImagePixel(image, (block % 2) * 8 + 4, (block / 2) * 8 + 4);
            EXPECT_TRUE(Near(pixel, c.Expected[block], c.Tolerance))
                << std::hex << pixel << " for " << c.Expected[block];
        }
        gui::FreeImage(image);
    }
}

TEST_F(Pictures, AlphaIsKeptAndMemoryLoadsLikeFiles) {
    std::vector<char> bytes = ReadAll(Folder + "alpha.png");
    gui::Image* image = gui::LoadImageMemory(bytes.data(), bytes.size());
    ASSERT_NE(image, nullptr);
    // Half of 255 is 127.5, so the stored alpha may be rounded either way. Red is expected at its
    // full FF rather than halved, which means ImagePixel gives colours not multiplied by their
    // alpha.
    EXPECT_TRUE(Near(gui::ImagePixel(image, 4, 4), 0x80FF0000, 2))
        << std::hex << gui::ImagePixel(image, 4, 4);
    gui::FreeImage(image);
}

TEST_F(Pictures, DamagedFilesFailCleanly) {
    for (const char* file : {"rgb.png", "interlaced.png", "baseline.jpg", "progressive.jpg"}) {
        SCOPED_TRACE(file);
        std::vector<char> bytes = ReadAll(Folder + file);
        // Keeps the lengths below in range: the subtraction of 12 cannot wrap, and a cut at 30
        // bytes is a real cut.
        ASSERT_GT(bytes.size(), 100u);
        // The closing chunk of a PNG is 12 bytes long, so the second cut leaves all the pixel data
        // and takes just the end marker. The third stops inside the header chunk: 8 bytes of
        // signature, 8 of length and type and 13 of data make 29.
        for (size_t keep : {bytes.size() / 2, bytes.size() - 12, size_t(30)})
            EXPECT_EQ(gui::LoadImageMemory(bytes.data(), keep), nullptr) << keep;
    }
    // A header that claims 100000 x 100000 pixels is refused before anything is allocated.
    std::vector<char> huge = ReadAll(Folder + "rgb.png");
    // A PNG holds its width at offset 16 and its height at 20, high byte first: 00 01 86 A0 is
    // 100000.
    for (int at : {16, 20}) {
        huge[at] = 0, huge[at + 1] = 1, huge[at + 2] = char(0x86), huge[at + 3] = char(0xA0);
    }
    EXPECT_EQ(gui::LoadImageMemory(huge.data(), huge.size()), nullptr);
    // So is a JPEG frame header of 60000 x 60000 (a progressive one would make the decoder
    // keep every coefficient of it).
    for (const char* file : {"baseline.jpg", "progressive.jpg"}) {
        SCOPED_TRACE(file);
        std::vector<char> bytes = ReadAll(Folder + file);
        // Looks for the first baseline (FF C0) or progressive (FF C2) frame marker. Zero can mean
        // "not found" because a JPEG opens with a different marker, and the bound of i + 9 keeps
        // the bytes written below inside the vector.
        size_t frame = 0;
        for (size_t i = 0; i + 9 < bytes.size() && !frame; ++i)
            if (bytes[i] == char(0xFF) &&
                (bytes[i + 1] == char(0xC0) || bytes[i + 1] == char(0xC2)))
                frame = i;
        ASSERT_GT(frame, 0u);
        // After the marker come two bytes of length and one of precision, so the height is at 5
        // and the width at 7. EA 60 is 60000, high byte first.
        for (size_t at : {frame + 5, frame + 7})
            bytes[at] = char(0xEA), bytes[at + 1] = char(0x60);
        EXPECT_EQ(gui::LoadImageMemory(bytes.data(), bytes.size()), nullptr);
    }
    const char text[] = "not a picture at all, just words";
    EXPECT_EQ(gui::LoadImageMemory(text, sizeof text), nullptr);
    EXPECT_EQ(gui::LoadImageFile(Folder + "missing.png"), nullptr);
}

TEST_F(Pictures, BeyondSixteenMegapixelsIsRefused) {
    // 4096 x 4096 is 16777216 pixels and must still load, so the bound is inclusive; one more
    // column makes 16781312. ResizeImage has to keep to the same bound for its result.
    gui::Image* bound = gui::LoadImageFile(Folder + "bound.png");
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(gui::ImageWidth(bound), 4096);
    EXPECT_EQ(gui::ImageHeight(bound), 4096);
    EXPECT_EQ(gui::ResizeImage(bound, 4097, 4096), nullptr);
    gui::FreeImage(bound);
    for (const char* file : {"over.png", "over.jpg"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(gui::LoadImageFile(Folder + file), nullptr);
    }
}

TEST_F(Pictures, SmoothResizeAveragesStripesToGrey) {
    gui::Image* stripes = gui::LoadImageFile(Folder + "stripes.png");
    ASSERT_NE(stripes, nullptr);
    // The starting phase is checked first, because the averages below mean something only if white
    // and black really alternate.
    ASSERT_EQ(gui::ImagePixel(stripes, 0, 0), 0xFFFFFFFF);
    ASSERT_EQ(gui::ImagePixel(stripes, 1, 0), 0xFF000000);
    // Halving the size puts one white and one black column under each result pixel, a mean of
    // 127.5, hence 0x80 with a tolerance of 1. Picking the nearest source pixel would give pure
    // white or black instead.
    gui::Image* half = gui::ResizeImage(stripes, 4, 4);
    ASSERT_NE(half, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(Near(gui::ImagePixel(half, x, y), 0xFF808080, 1))
                << x << "," << y << " " << std::hex << gui::ImagePixel(half, x, y);
    gui::FreeImage(half);

    gui::Image* wide = gui::LoadImageFile(Folder + "wide.png");
    // 500 x 300 becomes a square, so the proportions are not kept. The corners must hold the exact
    // colour: a filter that mixed in something from outside the picture would darken or fade them.
    gui::Image* cover = gui::ResizeImage(wide, 220, 220);
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(gui::ImageWidth(cover), 220);
    EXPECT_EQ(gui::ImageHeight(cover), 220);
    EXPECT_EQ(gui::ImagePixel(cover, 0, 0), 0xFF204080);
    EXPECT_EQ(gui::ImagePixel(cover, 219, 219), 0xFF204080);
    // Enlarges one axis, 8 to 20, while shrinking the other, 8 to 3, in a single call.
    gui::Image* big = gui::ResizeImage(stripes, 20, 3);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(gui::ImageWidth(big), 20);
    EXPECT_EQ(gui::ResizeImage(stripes, 0, 5), nullptr);
    gui::FreeImage(big);
    gui::FreeImage(cover);
    gui::FreeImage(wide);
    gui::FreeImage(stripes);
}

TEST_F(Pictures, CutOutEqualsTheSourcePixels) {
    gui::Image* source = gui::LoadImageFile(Folder + "rgb.png");
    ASSERT_NE(source, nullptr);
    // The piece spans columns 5 to 11 and rows 6 to 14, across the block borders at 8, so it holds
    // parts of all four colours and a wrong offset shows up.
    gui::Image* piece = gui::CopyImageRect(source, 5, 6, 7, 9);
    ASSERT_NE(piece, nullptr);
    ASSERT_EQ(gui::ImageWidth(piece), 7);
    ASSERT_EQ(gui::ImageHeight(piece), 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(gui::ImagePixel(piece, x, y), gui::ImagePixel(source, x + 5, y + 6));
    gui::Image* edge = gui::CopyImageRect(source, 12, 12, 10, 10); // clipped to 4 x 4
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(gui::ImageWidth(edge), 4);
    // Column 16 is the first one past the picture, so nothing is left after clipping and the
    // result is null rather than an empty image.
    EXPECT_EQ(gui::CopyImageRect(source, 16, 0, 4, 4), nullptr);
    gui::FreeImage(edge);
    gui::FreeImage(piece);
    gui::FreeImage(source);
}

// x * y / 255 to the nearest integer, as an 8-bit compositor gives it.
int Times(int x, int y) {
    return static_cast<int>(std::lround(x * y / 255.0));
}

// A tone painted over the canvas colour with the picture's alpha scaled by alpha: the
// premultiplied tone, scaled, over what lies beneath.
uint32_t Over(const unsigned char* tone, int alpha, uint32_t under) {
    // The rounding after each product is part of the expected value, since the painted pixels are
    // compared exactly. With alpha 0 this is 0 and the colour beneath comes back unchanged.
    const int a = Times(tone[3], alpha);
    uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const int d = under >> (16 - 8 * c) & 255;
        // For red of the half-covering tone at alpha 255 over 18: 200 * 128 / 255 gives 100, the
        // scaling leaves 100, and 18 * 127 / 255 gives 9, so the result is 109.
        const int v = Times(Times(tone[c], tone[3]), alpha) + Times(d, 255 - a);
        out |= uint32_t(std::min(v, 255)) << (16 - 8 * c);
    }
    return out;
}

TEST_F(Pictures, PaintedOverCanvasesWithTheirAlphaScaledAndClipped) {
    gui::Image* tones = gui::LoadImageFile(Folder + "tones.png");
    ASSERT_NE(tones, nullptr);
    ASSERT_TRUE(gui::InitGui());
    ASSERT_TRUE(gui::OpenWindow(1, 0, 0, 20, 20, "t", gui::WindowBorderless, 0xFF000000));
    ASSERT_TRUE(gui::CreateCanvas(10, 1, 0, 0, 6, 6));
    const uint32_t under = gui::Rgb(18, 162, 178);
    const int alphas[] = {255, 128, 1, 0};
    ASSERT_TRUE(gui::StartDrawing(10));
    // The canvas is filled first, so the blends below have a known colour beneath them.
    gui::Box(0, 0, 6, 6, under);
    // The picture is four pixels wide and starts at column 1, which leaves columns 0 and 5
    // untouched; the checks below use them to catch painting beyond its edges.
    for (int row = 0; row < 4; ++row)
        gui::DrawImageAlpha(tones, 1, row, alphas[row]);
    gui::DrawImage(tones, -2, 4); // its last two pixels land at 0 and 1
    gui::DrawImage(tones, 4, 5);  // its first two land at 4 and 5
    gui::StopDrawing();
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(alphas[row]);
        EXPECT_EQ(headless::CanvasPixel(10, 0, row), under);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(headless::CanvasPixel(10, 1 + i, row), Over(Tones[i], alphas[row], under))
                << std::hex << headless::CanvasPixel(10, 1 + i, row) << " for tone " << i;
        EXPECT_EQ(headless::CanvasPixel(10, 5, row), under);
    }
    const uint32_t edges[2][6] = {
        {Over(Tones[2], 255, under), Over(Tones[3], 255, under), under, under, under, under},
        {under, under, under, under, Over(Tones[0], 255, under), Over(Tones[1], 255, under)}};
    for (int row = 4; row < 6; ++row)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(headless::CanvasPixel(10, x, row), edges[row - 4][x]) << x << "," << row;
    // A picture gadget above the canvas composes the same way into the window's face.
    ASSERT_TRUE(gui::CreatePicture(11, 1, 2, 2, tones));
    // The canvas sits at the window's origin, so both share coordinates. The picture covers
    // columns 2 to 5, and what it blends with is the canvas as already painted, not the window's
    // background.
    for (int x = 2; x < 6; ++x)
        EXPECT_EQ(headless::WindowPixel(1, x, 2),
                  Over(Tones[x - 2], 255, headless::CanvasPixel(10, x, 2)))
            << x;
    EXPECT_EQ(headless::WindowPixel(1, 6, 2), 0xFF000000u); // the window's background
    gui::FreeImage(tones);
    headless::Reset();
}

} // namespace
