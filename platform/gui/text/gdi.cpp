// Text through GDI into the core's surfaces: the pixels under the clip go into a 32-bit DIB,
// GDI draws the string over them with grey antialiasing, and they come back. The faces the
// player asks for stand for the ones it ships beside the executable (DejaVu Sans, Open Sans),
// loaded for this process alone, so that its windows look as on Linux.
#include "platform/gui/text.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

struct gui::Font {
    HFONT Handle;
    int Ascent, Height; // the layout box's, in pixels: above the baseline, and in all
};

namespace gui::text {

namespace {

struct Alias {
    const wchar_t* Asked;
    const wchar_t* Family;
    int Weight;
};
// The names of the Light face's own family: GDI groups faces by it.
const Alias Aliases[] = {
    {L"Tahoma", L"DejaVu Sans", FW_NORMAL},
    {L"Segoe UI", L"Open Sans", FW_NORMAL},
    {L"Segoe UI Light", L"Open Sans Light", FW_LIGHT},
};
const wchar_t* const ShippedFaces[] = {L"DejaVuSans.ttf", L"OpenSans-Regular.ttf",
                                       L"OpenSans-Light.ttf"};

// Text without a font: the face that Linux's default ("Sans" at 10 points) resolves to.
constexpr int DefaultPixels = 13;

std::wstring Wide(const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

HDC MeasureContext() {
    static HDC dc = CreateCompatibleDC(nullptr);
    return dc;
}

const Font* Chosen(const Font* font) {
    static Font* fallback = NewFont("Tahoma", DefaultPixels);
    return font ? font : fallback;
}

int BigEndian(const unsigned char* p) {
    return p[0] << 8 | p[1];
}

// The layout box as Pango gives it on Linux, so that text sits where it does there: the
// face's own ascender and descender (its hhea table), each rounded up to whole pixels.
// GDI's cell rounds them to nearest from other metrics, a pixel or two less.
void SetBox(Font& font, int pixels) {
    HDC dc = MeasureContext();
    SelectObject(dc, font.Handle);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    font.Ascent = metrics.tmAscent;
    font.Height = metrics.tmHeight;
    unsigned char head[54], hhea[36];
    if (GetFontData(dc, 0x64616568, 0, head, sizeof head) != sizeof head || // "head"
        GetFontData(dc, 0x61656868, 0, hhea, sizeof hhea) != sizeof hhea)   // "hhea"
        return;
    const int em = BigEndian(head + 18);
    const int ascender = static_cast<int16_t>(BigEndian(hhea + 4));
    const int descender = -static_cast<int16_t>(BigEndian(hhea + 6));
    if (em <= 0 || ascender <= 0 || descender < 0) return;
    font.Ascent = (ascender * pixels + em - 1) / em;
    font.Height = font.Ascent + (descender * pixels + em - 1) / em;
}

} // namespace

void LoadFaces() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    for (const wchar_t* file : ShippedFaces)
        AddFontResourceExW((folder + file).c_str(), FR_PRIVATE, nullptr);
}

Font* NewFont(const std::string& face, int pixels) {
    std::wstring family = Wide(face);
    int weight = FW_NORMAL;
    for (const Alias& alias : Aliases)
        if (_wcsicmp(family.c_str(), alias.Asked) == 0) {
            family = alias.Family;
            weight = alias.Weight;
            break;
        }
    if (family.size() >= LF_FACESIZE) family.resize(LF_FACESIZE - 1);
    LOGFONTW description{};
    description.lfHeight = -pixels; // the em, as Pango's absolute size gives it
    description.lfWeight = weight;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = OUT_TT_PRECIS;
    description.lfQuality = ANTIALIASED_QUALITY; // grey, as on Linux; no ClearType fringes
    std::wcsncpy(description.lfFaceName, family.c_str(), LF_FACESIZE - 1);
    HFONT handle = CreateFontIndirectW(&description);
    if (!handle) return nullptr;
    auto* font = new Font{handle, 0, 0};
    SetBox(*font, pixels);
    return font;
}

void FreeFont(Font* font) {
    if (!font) return;
    // GDI keeps a font that a context still holds.
    SelectObject(MeasureContext(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font->Handle);
    delete font;
}

Extent Measure(const Font* font, const std::string& text) {
    font = Chosen(font);
    if (!font) return {0, 0};
    HDC dc = MeasureContext();
    SelectObject(dc, font->Handle);
    const std::wstring wide = Wide(text);
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    return {static_cast<int>(size.cx), font->Height};
}

void Draw(core::Surface& target, const Font* font, int x, int y, const std::string& text,
          uint32_t colour, Rect clip) {
    font = Chosen(font);
    clip = core::Intersection(clip, target.Bounds());
    if (!font || clip.Width <= 0 || clip.Height <= 0) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = clip.Width;
    info.bmiHeader.biHeight = -clip.Height; // rows from the top, as ours
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return;
    auto* pixels = static_cast<uint32_t*>(bits);
    const size_t rowBytes = static_cast<size_t>(clip.Width) * 4;
    for (int row = 0; row < clip.Height; ++row)
        std::memcpy(pixels + static_cast<size_t>(row) * clip.Width,
                    target.Row(clip.Y + row) + clip.X, rowBytes);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SelectObject(dc, font->Handle);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    SetTextColor(dc, RGB(colour >> 16 & 255, colour >> 8 & 255, colour & 255));
    const std::wstring wide = Wide(text);
    TextOutW(dc, x - clip.X, y + font->Ascent - clip.Y, wide.c_str(),
             static_cast<int>(wide.size()));
    GdiFlush();
    // GDI leaves the fourth byte as it likes; ours stay opaque.
    for (int row = 0; row < clip.Height; ++row) {
        const uint32_t* in = pixels + static_cast<size_t>(row) * clip.Width;
        uint32_t* out = target.Row(clip.Y + row) + clip.X;
        for (int i = 0; i < clip.Width; ++i)
            out[i] = 0xFF000000u | in[i];
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

} // namespace gui::text
