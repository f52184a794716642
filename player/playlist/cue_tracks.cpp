// The sheet reader's rules: a line's keyword is its first word, compared case-sensitively;
// texts between the first two quotes; INDEX times as written; a track's end from the
// look-ahead for the next INDEX 01 in the same file.
#include "player/playlist/cue_tracks.h"

#include <cmath>
#include <limits>

#include "player/playlist/cue_sheet.h"
#include "player/playlist/cue_text.h"

namespace {

constexpr int64_t Saturated = std::numeric_limits<int64_t>::max();

// Leading spaces and tabs, an optional sign, then digits up to the first other character.
bool FieldValue(std::string_view field, int64_t& value) {
    size_t at = 0;
    while (at < field.size() && (field[at] == ' ' || field[at] == '\t'))
        at++;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
    value = 0;
    bool fits = true;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; at++) {
        const int digit = field[at] - '0';
        if (fits && (__builtin_mul_overflow(value, 10, &value) ||
                     __builtin_add_overflow(value, negative ? -digit : digit, &value))) {
            fits = false;
            value = negative ? std::numeric_limits<int64_t>::min() : Saturated;
        }
    }
    return fits;
}

struct CueTrackTexts {
    std::string Number, Performer, Title, OwnIndex01, NextIndex01;
    // No valid INDEX 01 where one was written, or the next TRACK came first: no start.
    bool NoStart = false;
};

struct AudioFile {
    bool Open = false;
    std::string Path;
    int64_t Length = 0;
    int32_t Rate = 0;
};

bool IsKeywordLine(std::string_view line, std::string_view keyword) {
    return Keyword(line) == keyword;
}

// "TRACK <number> AUDIO"; data tracks give no entry.
bool IsAudioTrackLine(std::string_view line) {
    std::string_view rest = line;
    if (TakeWord(rest) != "TRACK") return false;
    TakeWord(rest);
    return TakeWord(rest) == "AUDIO";
}

class CueSheetReader {
  public:
    CueSheetReader(const CueSheetText& text, const std::string& folder, int32_t playlistRate,
                   CueSheetHost& host)
        : text_(text), lines_(text.Text()), folder_(folder), playlistRate_(playlistRate),
          host_(host) {}

    void Read() {
        ReadAlbumTexts();
        lines_.SetPosition(0);
        MainPass();
        if (file_.Open) host_.ReleaseAudio();
    }

  private:
    std::string Quoted(std::string_view line) const { return text_.Field(SecondField(line, "\"")); }

    void ReadAlbumTexts() {
        while (!lines_.AtEnd()) {
            const std::string_view line = lines_.Next();
            const std::string_view keyword = Keyword(line);
            if (keyword == "PERFORMER" && albumPerformer_.empty()) albumPerformer_ = Quoted(line);
            if (keyword == "TITLE" && albumTitle_.empty()) albumTitle_ = Quoted(line);
        }
    }

    // False when reading stops: the file cannot be opened, or gives no usable length or
    // rate. Said once, as for a file dropped alone.
    bool UseFile(std::string_view line) {
        std::string name = Quoted(line);
        for (char& c : name) // sheets written on Windows
            if (c == '\\') c = '/';
        if (file_.Open) host_.ReleaseAudio();
        file_.Open = false;
        file_.Path = folder_ + name;
        float rate = 0;
        if (!host_.OpenAudio(folder_, name, file_.Path, file_.Length, rate)) {
            host_.FileUnusable(file_.Path);
            return false;
        }
        file_.Open = true;
        // An engine rate is a whole number of Hz; anything else would poison every division.
        // A stream that cannot tell its length cannot hold a range.
        if (!(rate >= 1.0f && rate < 2147483648.0f) || file_.Length < 0) {
            host_.FileUnusable(file_.Path);
            return false;
        }
        file_.Rate = int32_t(rate);
        return true;
    }

    static bool IsFileLine(std::string_view line) {
        return IsKeywordLine(line, "FILE") && !SecondField(line, "\"").empty();
    }

    void MainPass() {
        while (!lines_.AtEnd()) {
            const std::string_view line = lines_.Next();
            if (IsFileLine(line)) {
                if (!UseFile(line)) return;
                continue;
            }
            if (!IsAudioTrackLine(line)) continue;
            CueTrackTexts track;
            track.Number = FirstCharacters(text_.Field(AfterKeyword(line)), 2);
            while (!lines_.AtEnd()) {
                const size_t at = lines_.Position();
                const std::string_view own = lines_.Next();
                const std::string_view keyword = Keyword(own);
                // The next track begins before this one had a start: it is read as itself.
                if (keyword == "TRACK") {
                    lines_.SetPosition(at);
                    track.NoStart = true;
                    break;
                }
                // The new file of a sheet that appends each pause to the previous file
                // comes between the track's INDEX 00 and its INDEX 01; without this the
                // track would play the previous file.
                if (IsFileLine(own) && !UseFile(own)) return;
                if (keyword == "PERFORMER" && track.Performer.empty())
                    track.Performer = Quoted(own);
                if (keyword == "TITLE" && track.Title.empty()) track.Title = Quoted(own);
                if (keyword != "INDEX") continue;
                std::string time;
                if (IndexTime(own, "01", time)) {
                    track.OwnIndex01 = time;
                    track.NoStart = false;
                    LookAhead(track);
                    break;
                }
                // An INDEX 01 whose time is not valid counts as absent; if none follows,
                // the track has no start.
                std::string_view rest = own;
                TakeWord(rest);
                if (TakeWord(rest) == "01") track.NoStart = true;
            }
            if (!CompleteTrack(track)) return;
        }
    }

    // Finds the next track's INDEX 01 in this file and sets the read position back. Every
    // line is tested: a FILE line ends the search, and the track then runs to its file's
    // end (a pause seen before it belongs to the next file's track or to this file's end).
    void LookAhead(CueTrackTexts& track) {
        const size_t mark = lines_.Position();
        // At the end of the sheet the position stays there and the main pass ends.
        while (!lines_.AtEnd()) {
            const std::string_view line = lines_.Next();
            if (IsFileLine(line)) {
                lines_.SetPosition(mark);
                return;
            }
            std::string time;
            if (IndexTime(line, "01", time)) {
                track.NextIndex01 = time;
                lines_.SetPosition(mark);
                return;
            }
        }
    }

    // False when reading stops (a rate other than the playlist's).
    bool CompleteTrack(const CueTrackTexts& texts) {
        if (!file_.Open || texts.NoStart) return true; // skipped
        const int32_t rate = file_.Rate;
        if (!host_.DevicePlays(rate)) {
            if (!rateRefused_) host_.RateRefused();
            rateRefused_ = true;
            return true;
        }
        if (playlistRate_ != 0 && playlistRate_ != rate) return false;
        int64_t start = 0, end = file_.Length;
        if (!texts.OwnIndex01.empty() && !CueTimeToBytesChecked(texts.OwnIndex01, rate, start))
            return true;
        if (start < 0 || start >= file_.Length) return true; // the engine could not seek there
        if (!texts.NextIndex01.empty() && !CueTimeToBytesChecked(texts.NextIndex01, rate, end))
            return true;
        if (end > file_.Length) end = file_.Length;
        // Times that go backwards within the file: no range that does not run over another
        // track.
        if (end <= start) return true;
        if (playlistRate_ == 0) {
            playlistRate_ = rate;
            host_.RateFixed(rate);
        }
        CueTrack track;
        track.FilePath = file_.Path;
        track.Extension = ExtensionOf(file_.Path);
        track.SampleRate = rate;
        track.Title = texts.Number + " " + texts.Performer + " - " + texts.Title;
        track.AlbumText = albumPerformer_ + " - " + albumTitle_;
        track.CueStart = start;
        track.CueEnd = end;
        track.FileLength = file_.Length;
        host_.AddTrack(track);
        return true;
    }

    static std::string ExtensionOf(const std::string& path) {
        const size_t dot = path.rfind('.');
        const size_t slash = path.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
        std::string extension = path.substr(dot + 1);
        for (char& c : extension)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return extension;
    }

    const CueSheetText& text_;
    CueLineReader lines_;
    const std::string& folder_;
    int32_t playlistRate_;
    CueSheetHost& host_;
    std::string albumPerformer_, albumTitle_;
    AudioFile file_;
    bool rateRefused_ = false;
};

} // namespace

void ReadCueTracks(std::string_view sheet, const std::string& folder, int32_t playlistRate,
                   CueSheetHost& host) {
    CueSheetText text;
    if (!text.Decode(sheet)) return;
    CueSheetReader(text, folder, playlistRate, host).Read();
}

bool CueTimeToBytesChecked(std::string_view time, int32_t rate, int64_t& bytes) {
    int64_t values[3] = {0, 0, 0};
    bool fits = true;
    for (int i = 0; i < 3; i++) {
        const size_t colon = time.find(':');
        const std::string_view field = time.substr(0, colon);
        fits = FieldValue(field, values[i]) && fits;
        if (colon == std::string_view::npos) break;
        time.remove_prefix(colon + 1);
    }
    const int64_t perFrame = int64_t(std::trunc(double(rate) / 75.0));
    int64_t minutes, seconds, frames, sum;
    fits = fits && !__builtin_mul_overflow(values[0], int64_t(60) * rate, &minutes) &&
           !__builtin_mul_overflow(values[1], int64_t(rate), &seconds) &&
           !__builtin_mul_overflow(values[2], perFrame, &frames) &&
           !__builtin_add_overflow(minutes, seconds, &sum) &&
           !__builtin_add_overflow(sum, frames, &sum) && !__builtin_mul_overflow(sum, 8, &sum);
    if (!fits) {
        // Toward the sign the time had.
        const bool negative = values[0] < 0 || (values[0] == 0 && values[1] < 0) ||
                              (values[0] == 0 && values[1] == 0 && values[2] < 0);
        bytes = negative ? std::numeric_limits<int64_t>::min() : Saturated;
        return false;
    }
    bytes = sum;
    return true;
}

int64_t CueTimeToBytes(const std::string& time, int32_t rate) {
    int64_t bytes;
    CueTimeToBytesChecked(time, rate, bytes);
    return bytes;
}
