/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, with U+FFFD standing in for
 * what does not decode, so bad input never ends a conversion early. Utf8ToUtf16 draws code points
 * from NextUtf8 and splits the large ones into surrogate pairs; Utf16ToUtf8 joins pairs and writes
 * through AppendUtf8.
 */
#include "player/shell/utf16.h"

#include <cstdint>

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Expects a code point that is no surrogate and at most U+10FFFF. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one sequence at text[i], advancing i; overlong forms, surrogates and values above
// U+10FFFF are invalid.
char32_t NextUtf8(std::string_view text, size_t& i) {
    // Needs i below text.size(). At least this byte is consumed on every path, which is what lets
    // the caller's loop end.
    const auto lead = static_cast<uint8_t>(text[i++]);
    if (lead < 0x80) return lead;
    int extra;
    char32_t c;
    // The smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        return Replacement;
    }
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks the sequence is not consumed but read as the next lead: E2 41 gives
        // U+FFFD, then "A".
        if (i >= text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) return Replacement;
        c = (c << 6) | (static_cast<uint8_t>(text[i++]) & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return Replacement;
    return c;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result, as no sequence yields more units than it has bytes.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t c = NextUtf8(text, i);
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits give D83D, the lower ten DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Replaces this unit alone; the next one is examined afresh.
            AppendUtf8(out, Replacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}
