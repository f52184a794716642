// Pictures: PNG (libpng) and JPEG (libjpeg-turbo) decoding, smooth resizing, cut-outs.
#include "platform/gui/runtime.h"
#include "platform/os/files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace gui {

namespace {

// Up to 16384 pixels a side and 16 megapixels (4096 x 4096), checked on the header: the
// largest covers shops and rippers deliver are 3000 to 4000 a side, and the cover panel
// shows 220. Decoding and shrinking cost time by the pixel, and a file of a few hundred
// kilobytes can claim any size, so a bigger one would hold up the window at each track.
constexpr uint64_t MaxSide = 16384;
constexpr uint64_t MaxPixels = uint64_t(1) << 24;

bool SizeAccepted(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= MaxSide && height <= MaxSide &&
           width * height <= MaxPixels;
}

core::Surface NewPicture(int width, int height) {
    return core::NewSurface(width, height, 0);
}

Image* Wrap(core::Surface surface) {
    if (!surface) return nullptr;
    return new (std::nothrow) Image{std::move(surface)};
}

uint32_t Premultiplied(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | mul(r) << 16 | mul(g) << 8 | mul(b);
}

struct PngSource {
    const unsigned char* Data;
    size_t Size;
    size_t Offset;
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->Size - source->Offset) png_error(png, "truncated");
    std::memcpy(out, source->Data + source->Offset, length);
    source->Offset += length;
}

void PngWarning(png_structp, png_const_charp) {}
[[noreturn]] void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Samples are taken as stored (no gamma conversion), as a desktop shows them. Only plain C
// state lives between setjmp and libpng's longjmp; the pixel buffers are made only once the
// header has passed the size limits, so a damaged header cannot ask for gigabytes.
core::Surface DecodePng(PngSource* source) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    png_bytep volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        std::free(pixels);
        return {};
    }
    png_set_read_fn(png, source, PngRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!SizeAccepted(width, height)) png_error(png, "too large");
    png_set_expand(png); // palette and low-depth grey to 8 bits, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected layout");
    pixels = static_cast<png_bytep>(std::malloc(size_t(width) * height * 4));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!pixels || !rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels + size_t(y) * width * 4;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    core::Surface surface = NewPicture(static_cast<int>(width), static_cast<int>(height));
    for (png_uint_32 y = 0; surface && y < height; ++y) {
        const png_byte* in = rows[y];
        uint32_t* out = surface.Row(static_cast<int>(y));
        for (png_uint_32 x = 0; x < width; ++x, in += 4)
            out[x] = Premultiplied(in[0], in[1], in[2], in[3]);
    }
    std::free(rows);
    std::free(pixels);
    return surface;
}

struct JpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

void JpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->Jump, 1);
}
// A file that ends early is damaged, not a picture padded with grey.
void JpegWarning(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) JpegFail(info);
}
void JpegNoMessage(j_common_ptr) {}

// Only plain C state lives in this frame between setjmp and the decoder's longjmp; the
// picture, made once the header has passed the size limits, is the caller's.
bool DecodeJpegPixels(const unsigned char* data, unsigned long size, unsigned char* row,
                      core::Surface* picture) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegFail;
    error.Manager.emit_message = JpegWarning;
    error.Manager.output_message = JpegNoMessage;
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    // The decoder's own buffers are sized from the header (a progressive picture keeps all
    // its coefficients): refuse a size beyond the limits before they are made.
    info.mem->max_memory_to_use = 512L << 20;
    jpeg_read_header(&info, TRUE);
    if (!SizeAccepted(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Adobe writes CMYK inverted (0 is full ink); others store ink directly.
    const bool inverted = info.saw_Adobe_marker;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    if (!SizeAccepted(info.output_width, info.output_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    *picture =
        NewPicture(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    if (!*picture) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        uint32_t* out = picture->Row(y);
        for (unsigned x = 0; x < info.output_width; ++x) {
            const unsigned char* p = row + x * 4;
            if (cmyk) {
                unsigned c = p[0], m = p[1], ye = p[2], k = p[3];
                if (!inverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
                out[x] = 0xFF000000u | (c * k + 127) / 255 << 16 | (m * k + 127) / 255 << 8 |
                         (ye * k + 127) / 255;
            } else {
                out[x] = 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

Image* DecodeJpeg(const void* data, size_t size) {
    std::vector<unsigned char> row(16384 * 4);
    core::Surface picture;
    if (!DecodeJpegPixels(static_cast<const unsigned char*>(data), static_cast<unsigned long>(size),
                          row.data(), &picture))
        return nullptr;
    return Wrap(std::move(picture));
}

// One axis of a separable resample: area averaging when shrinking, linear interpolation
// (edges repeated) when enlarging.
struct Tap {
    int Index;
    float Weight;
};

std::vector<std::vector<Tap>> AxisTaps(int from, int to) {
    std::vector<std::vector<Tap>> taps(to);
    const double scale = static_cast<double>(from) / to;
    for (int o = 0; o < to; ++o) {
        if (scale >= 1.0) {
            double start = o * scale, end = (o + 1) * scale;
            for (int i = static_cast<int>(start); i < from && i < end; ++i) {
                double cover = std::min<double>(end, i + 1) - std::max<double>(start, i);
                if (cover > 0) taps[o].push_back({i, static_cast<float>(cover / scale)});
            }
        } else {
            double centre = (o + 0.5) * scale - 0.5;
            centre = std::clamp(centre, 0.0, static_cast<double>(from - 1));
            int i = static_cast<int>(centre);
            double f = centre - i;
            taps[o].push_back({i, static_cast<float>(1 - f)});
            if (f > 0 && i + 1 < from) taps[o].push_back({i + 1, static_cast<float>(f)});
        }
    }
    return taps;
}

bool IsPng(const unsigned char* bytes) {
    static const unsigned char Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return std::memcmp(bytes, Signature, 8) == 0;
}

bool IsJpeg(const unsigned char* bytes) {
    return bytes[0] == 0xFF && bytes[1] == 0xD8;
}

} // namespace

Image* LoadImageMemory(const void* data, size_t size) {
    if (!data || size < 8) return nullptr;
    auto* bytes = static_cast<const unsigned char*>(data);
    if (IsPng(bytes)) {
        PngSource source{bytes, size, 0};
        return Wrap(DecodePng(&source));
    }
    if (IsJpeg(bytes)) return DecodeJpeg(data, size);
    return nullptr;
}

Image* LoadImageFile(const std::string& path) {
    // Through the OS layer, whose paths are UTF-8 on every system.
    const os::FileHandle file = os::OpenRegularFileForReading(path);
    if (file == os::InvalidFile) return nullptr;
    std::vector<unsigned char> data(8);
    // Only a picture's signature makes the rest worth reading.
    if (os::ReadFile(file, data.data(), 8) != 8 || !(IsPng(data.data()) || IsJpeg(data.data()))) {
        os::CloseFile(file);
        return nullptr;
    }
    unsigned char buffer[65536];
    int64_t n;
    while ((n = os::ReadFile(file, buffer, sizeof buffer)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    os::CloseFile(file);
    if (n < 0) return nullptr;
    return LoadImageMemory(data.data(), data.size());
}

Image* ResizeImage(const Image* image, int width, int height) {
    if (!image || !SizeAccepted(width < 0 ? 0 : width, height < 0 ? 0 : height)) return nullptr;
    const int sw = ImageWidth(image), sh = ImageHeight(image);
    const core::Surface& source = image->Pixels;
    auto xs = AxisTaps(sw, width), ys = AxisTaps(sh, height);
    // Premultiplied channels, so transparent pixels lend no colour to their neighbours.
    std::vector<float> across(static_cast<size_t>(sh) * width * 4);
    for (int y = 0; y < sh; ++y) {
        const uint32_t* in = source.Row(y);
        for (int x = 0; x < width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (const Tap& t : xs[x])
                for (int c = 0; c < 4; ++c)
                    sum[c] += (in[t.Index] >> (c * 8) & 255) * t.Weight;
            std::copy(sum, sum + 4, &across[(static_cast<size_t>(y) * width + x) * 4]);
        }
    }
    core::Surface surface = NewPicture(width, height);
    if (!surface) return nullptr;
    for (int y = 0; y < height; ++y) {
        uint32_t* out = surface.Row(y);
        for (int x = 0; x < width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (const Tap& t : ys[y])
                for (int c = 0; c < 4; ++c)
                    sum[c] += across[(static_cast<size_t>(t.Index) * width + x) * 4 + c] * t.Weight;
            uint32_t value = 0;
            int alpha = std::clamp(static_cast<int>(sum[3] + 0.5f), 0, 255);
            for (int c = 0; c < 4; ++c) {
                int v = std::clamp(static_cast<int>(sum[c] + 0.5f), 0, c == 3 ? 255 : alpha);
                value |= static_cast<uint32_t>(v) << (c * 8);
            }
            out[x] = value;
        }
    }
    return Wrap(std::move(surface));
}

Image* CopyImageRect(const Image* image, int x, int y, int width, int height) {
    if (!image) return nullptr;
    return Wrap(core::CopySurface(image->Pixels, {x, y, width, height}));
}

void FreeImage(Image* image) {
    delete image;
}

int ImageWidth(const Image* image) {
    return image ? image->Pixels.Width : 0;
}

int ImageHeight(const Image* image) {
    return image ? image->Pixels.Height : 0;
}

uint32_t ImagePixel(const Image* image, int x, int y) {
    if (!image || x < 0 || y < 0 || x >= ImageWidth(image) || y >= ImageHeight(image)) return 0;
    uint32_t p = image->Pixels.Row(y)[x];
    uint32_t a = p >> 24;
    if (a == 0) return 0;
    auto un = [a](uint32_t c) { return std::min<uint32_t>((c * 255 + a / 2) / a, 255); };
    return a << 24 | un(p >> 16 & 255) << 16 | un(p >> 8 & 255) << 8 | un(p & 255);
}

} // namespace gui
