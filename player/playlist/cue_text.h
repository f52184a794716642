// A CUE sheet's bytes as lines: its code page, its line ends, and the fields the reader takes
// out of a line. No file access; any thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

enum class CueEncoding { Utf8, Windows1252 };

// The sheet's text, judged once for the whole sheet: a UTF-16 sheet (LE or BE mark) is
// decoded to UTF-8 here; any other is kept as its bytes and decoded a field at a time.
class CueSheetText {
  public:
    // False for a sheet that is not read at all (a UTF-32 mark).
    bool Decode(std::string_view bytes);
    std::string_view Text() const { return decoded_ ? std::string_view(owned_) : raw_; }
    CueEncoding Encoding() const { return encoding_; }
    // A field of a line in UTF-8. Keywords, quotes and colons are ASCII, so they are found
    // in the undecoded bytes of either code page.
    std::string Field(std::string_view bytes) const;

  private:
    std::string owned_;
    std::string_view raw_;
    bool decoded_ = false;
    CueEncoding encoding_ = CueEncoding::Utf8;
};

// Lines end at CR, LF, CR LF or a zero byte; the ends are not part of the line. The read
// position can be remembered and set back, as a file's can.
class CueLineReader {
  public:
    explicit CueLineReader(std::string_view text) : text_(text) {}
    bool AtEnd() const { return at_ >= text_.size(); }
    // The next line; empty at the end.
    std::string_view Next();
    size_t Position() const { return at_; }
    void SetPosition(size_t at) { at_ = at; }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

// Words are separated by runs of spaces and tabs. Takes the next word of rest (leading
// blanks skipped) and leaves rest just after it; empty when none is left.
std::string_view TakeWord(std::string_view& rest);
// What follows the keyword and the blanks after it.
std::string_view AfterKeyword(std::string_view line);
// A line's keyword: its first word, after leading spaces and tabs. A keyword later in the
// line or inside quoted text is text.
std::string_view Keyword(std::string_view line);
// The time of an "INDEX <number> <time>" line, the word after the number, when the line is
// one and the time is valid: minutes of any number of digits, seconds 0-59, frames 0-74,
// all three, digits only. False otherwise (the line counts as absent).
bool IndexTime(std::string_view line, std::string_view number, std::string& time);
bool ValidCueTime(std::string_view time);
// The second field of the line split at every occurrence of separator: the text between its
// first and second occurrence (or the line's end); empty without one.
std::string_view SecondField(std::string_view line, std::string_view separator);
// The first count characters, counted in UTF-16 units; a character that does not fit whole
// is left out, and a byte that starts no valid sequence counts as one.
std::string FirstCharacters(std::string_view utf8, size_t count);
bool IsValidUtf8(std::string_view bytes);
