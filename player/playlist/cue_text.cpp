// Code pages and line ends of CUE sheets.
#include "player/playlist/cue_text.h"

#include <cstdint>

namespace {

// Length of the valid UTF-8 sequence at the start of bytes, 0 when it is not one (overlong
// forms, surrogates and values beyond U+10FFFF are not).
size_t SequenceLength(std::string_view bytes, char32_t& value) {
    // Plain char may be signed, which would break the comparisons with 0x80 and above.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    if (size == 0) return 0;
    if (b[0] < 0x80) {
        value = b[0];
        return 1;
    }
    size_t length;
    char32_t lowest;
    if ((b[0] & 0xE0) == 0xC0) {
        // The lead byte gives the length and the top bits of the value; lowest is the smallest
        // value that really needs this length.
        length = 2, lowest = 0x80, value = b[0] & 0x1F;
    } else if ((b[0] & 0xF0) == 0xE0) {
        length = 3, lowest = 0x800, value = b[0] & 0x0F;
    } else if ((b[0] & 0xF8) == 0xF0) {
        length = 4, lowest = 0x10000, value = b[0] & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes is refused before any byte beyond them is read.
    if (size < length) return 0;
    for (size_t i = 1; i < length; i++) {
        if ((b[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b[i] & 0x3F);
    }
    // C0 80 decodes to 0, below the lowest of 0x80, and is refused as overlong. By now value has
    // been written, so callers must not use it when the result is 0.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

// Writes the shortest form: 0x20AC becomes E2 82 AC. The value is not checked, so callers must
// pass no surrogate and nothing above 0x10FFFF.
void AppendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out += char(value);
    } else if (value < 0x800) {
        out += char(0xC0 | (value >> 6));
        out += char(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += char(0xE0 | (value >> 12));
        out += char(0x80 | ((value >> 6) & 0x3F));
        out += char(0x80 | (value & 0x3F));
    } else {
        out += char(0xF0 | (value >> 18));
        out += char(0x80 | ((value >> 12) & 0x3F));
        out += char(0x80 | ((value >> 6) & 0x3F));
        out += char(0x80 | (value & 0x3F));
    }
}

// Stands in for each byte that starts no valid UTF-8 sequence and for each unpaired UTF-16
// surrogate.
constexpr char32_t Replacement = 0xFFFD;

// 0x80..0x9F of Windows-1252; the five bytes it leaves undefined map to the C1 controls of
// the same value, as the system's own conversion does.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Cannot fail, as each byte value has a character. Bytes from 0xA0 up equal their code points, so
// 0xE9 becomes U+00E9, written C3 A9.
std::string FromWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else if (b < 0xA0) {
            AppendUtf8(out, Windows1252High[b - 0x80]);
        } else {
            AppendUtf8(out, b);
        }
    }
    return out;
}

std::string SanitisedUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t value;
        size_t length = SequenceLength(bytes, value);
        if (length == 0) {
            AppendUtf8(out, Replacement);
            // Skips just the one bad byte, so a valid character right after it is kept.
            length = 1;
        } else {
            out.append(bytes.data(), length);
        }
        bytes.remove_prefix(length);
    }
    return out;
}

std::string FromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    // A two-byte unit grows to three UTF-8 bytes at most and a surrogate pair stays at four, so
    // half as much again is enough.
    out.reserve(bytes.size() + bytes.size() / 2);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t units = bytes.size() / 2; // an odd last byte is no character
    auto unit = [&](size_t i) -> char32_t {
        return bigEndian ? char32_t(b[2 * i] << 8 | b[2 * i + 1])
                         : char32_t(b[2 * i + 1] << 8 | b[2 * i]);
    };
    for (size_t i = 0; i < units; i++) {
        char32_t value = unit(i);
        // The bound is tested before unit(i + 1) is read, so a high surrogate at the very end
        // falls through to the replacement.
        if (value >= 0xD800 && value <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra i++ then steps over the low half.
            value = 0x10000 + ((value - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            i++;
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            value = Replacement;
        }
        AppendUtf8(out, value); // U+0000 stays a zero byte, which ends a line
    }
    return out;
}

bool StartsWith(std::string_view bytes, std::string_view mark) {
    // substr shortens itself for input smaller than the mark, so the comparison simply fails.
    return bytes.substr(0, mark.size()) == mark;
}

} // namespace

bool CueSheetText::Decode(std::string_view bytes) {
    using namespace std::string_view_literals;
    // Everything is reset first, so one object can decode several sheets and has empty text after
    // a refusal.
    owned_.clear();
    decoded_ = false;
    raw_ = {};
    encoding_ = CueEncoding::Utf8;
    // UTF-32 LE first: its mark begins with the UTF-16 LE one.
    if (StartsWith(bytes, "\xFF\xFE\0\0"sv) || StartsWith(bytes, "\0\0\xFE\xFF"sv)) return false;
    if (StartsWith(bytes, "\xFF\xFE"sv) || StartsWith(bytes, "\xFE\xFF"sv)) {
        // FE as the first byte means big-endian; the mark itself is dropped.
        owned_ = FromUtf16(bytes.substr(2), bytes[0] == '\xFE');
        decoded_ = true;
        return true;
    }
    if (StartsWith(bytes, "\xEF\xBB\xBF"sv)) {
        // With this mark the text counts as UTF-8 without a check; Field replaces bad bytes later.
        raw_ = bytes.substr(3);
        return true;
    }
    // Only a view is kept, so the caller's bytes must outlive this object and the lines read from
    // it.
    raw_ = bytes;
    // One invalid sequence anywhere switches the whole sheet to Windows-1252, so its fields are
    // all decoded alike.
    if (!IsValidUtf8(bytes)) encoding_ = CueEncoding::Windows1252;
    return true;
}

std::string CueSheetText::Field(std::string_view bytes) const {
    if (encoding_ == CueEncoding::Windows1252) return FromWindows1252(bytes);
    // Text decoded from UTF-16 also comes this way and passes unchanged, being valid already.
    return SanitisedUtf8(bytes);
}

// A blank line is also returned as empty, so loops must test AtEnd and not the result. The view
// points into the reader's text.
std::string_view CueLineReader::Next() {
    if (AtEnd()) return {};
    const size_t start = at_;
    size_t end = start;
    while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n' && text_[end] != '\0')
        end++;
    at_ = end;
    if (at_ < text_.size()) {
        at_++;
        // CR LF counts as one end; otherwise each such pair would add a blank line.
        if (text_[end] == '\r' && at_ < text_.size() && text_[at_] == '\n') at_++;
    }
    return text_.substr(start, end - start);
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view SkipBlanks(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        at++;
    return text.substr(at);
}

// Digits only, at least one; the value, or above limit when it is larger.
bool DigitsValue(std::string_view digits, int limit, int& value) {
    if (digits.empty()) return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        // Growth stops once the limit is passed, so long input cannot overflow: with limit 59,
        // "1000" stops at 100. The remaining characters are still checked to be digits.
        if (value <= limit) value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

std::string_view TakeWord(std::string_view& rest) {
    rest = SkipBlanks(rest);
    size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end]))
        end++;
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

std::string_view AfterKeyword(std::string_view line) {
    // Moves only this function's own copy of the line; the caller's view stays put.
    TakeWord(line);
    return SkipBlanks(line);
}

std::string_view Keyword(std::string_view line) {
    return TakeWord(line);
}

// "75:00:74" passes and "00:60:00" does not. A third colon fails too, as it lands in the frames
// field and is no digit.
bool ValidCueTime(std::string_view time) {
    const size_t first = time.find(':');
    if (first == std::string_view::npos) return false;
    const size_t second = time.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    int minutes = 0, seconds = 0, frames = 0;
    // Minutes may be any number of digits: only whether they are digits counts here.
    return DigitsValue(time.substr(0, first), 0, minutes) &&
           DigitsValue(time.substr(first + 1, second - first - 1), 59, seconds) && seconds <= 59 &&
           DigitsValue(time.substr(second + 1), 74, frames) && frames <= 74;
}

bool IndexTime(std::string_view line, std::string_view number, std::string& time) {
    // The order matters: each TakeWord moves line on, so the second call sees the word after
    // INDEX. Numbers are compared as text, so "1" is not "01".
    if (TakeWord(line) != "INDEX" || TakeWord(line) != number) return false;
    const std::string_view word = TakeWord(line);
    if (!ValidCueTime(word)) return false;
    // Written only on success; a caller's earlier value survives a refusal.
    time = std::string(word);
    return true;
}

std::string_view SecondField(std::string_view line, std::string_view separator) {
    const size_t first = line.find(separator);
    if (first == std::string_view::npos) return {};
    const size_t start = first + separator.size();
    // With a quote as separator, FILE "a b.wav" WAVE gives a b.wav; without a closing quote the
    // rest of the line is taken.
    const size_t next = line.find(separator, start);
    return line.substr(start,
                       next == std::string_view::npos ? std::string_view::npos : next - start);
}

std::string FirstCharacters(std::string_view utf8, size_t count) {
    size_t at = 0, units = 0;
    while (at < utf8.size()) {
        char32_t value = 0;
        size_t length = SequenceLength(utf8.substr(at), value);
        // A byte that starts no valid sequence is one unit, as it becomes one U+FFFD.
        if (length == 0) length = 1, value = 0;
        // Characters from 0x10000 up take a surrogate pair in UTF-16. With count 2, "a" followed
        // by such a character would need 3 units, so only "a" is kept.
        const size_t width = value >= 0x10000 ? 2 : 1;
        if (units + width > count) break;
        units += width;
        at += length;
    }
    // Cuts the original bytes, so invalid ones before the cut are copied as they are.
    return std::string(utf8.substr(0, at));
}

// Empty input is valid. Decode uses the answer to choose the code page of an unmarked sheet.
bool IsValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        // ASCII runs are the common case.
        if (static_cast<unsigned char>(bytes[0]) < 0x80) {
            bytes.remove_prefix(1);
            continue;
        }
        char32_t value;
        const size_t length = SequenceLength(bytes, value);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}
