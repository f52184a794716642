// The sheet reader's rules: keywords anywhere in a line, compared case-sensitively; texts
// between the first two quotes; times cut to 8 characters; a track's end from the look-ahead
// for the next INDEX 01.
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
    std::string Number, Performer, Title, OwnIndex01, NextIndex00, NextIndex01;
};

struct AudioFile {
    bool Open = false;
    std::string Path;
    int64_t Length = 0;
    int32_t Rate = 0;
};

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
    std::string TimeText(std::string_view line, std::string_view separator) const {
        return FirstCharacters(text_.Field(SecondField(line, separator)), 8);
    }

    void ReadAlbumTexts() {
        while (!lines_.AtEnd()) {
            const std::string_view line = lines_.Next();
            if (Contains(line, "PERFORMER") && albumPerformer_.empty())
                albumPerformer_ = Quoted(line);
            if (Contains(line, "TITLE") && albumTitle_.empty()) albumTitle_ = Quoted(line);
        }
    }

    // False when reading stops: the file cannot be opened (or gives no usable rate).
    bool UseFile(std::string_view line) {
        std::string name = Quoted(line);
        for (char& c : name) // sheets written on Windows
            if (c == '\\') c = '/';
        if (file_.Open) host_.ReleaseAudio();
        file_.Open = false;
        float rate = 0;
        if (!host_.OpenAudio(folder_, name, file_.Path, file_.Length, rate)) return false;
        file_.Open = true;
        // An engine rate is a whole number of Hz; anything else would poison every division.
        if (!(rate >= 1.0f && rate < 2147483648.0f)) return false;
        file_.Rate = int32_t(rate);
        return true;
    }

    static bool IsFileLine(std::string_view line) {
        return Contains(line, "FILE") && !SecondField(line, "\"").empty();
    }

    void MainPass() {
        while (!lines_.AtEnd()) {
            const std::string_view line = lines_.Next();
            if (IsFileLine(line) && !UseFile(line)) return;
            if (!Contains(line, "TRACK") || !Contains(line, "AUDIO")) continue;
            CueTrackTexts track;
            track.Number = FirstCharacters(text_.Field(SecondField(line, "TRACK ")), 2);
            while (!lines_.AtEnd()) {
                const std::string_view own = lines_.Next();
                // The new file of a sheet that appends each pause to the previous file
                // comes between the track's INDEX 00 and its INDEX 01; without this the
                // track would play the previous file. A title or performer that happens to
                // contain the word stays a title.
                if (IsFileLine(own) && !Contains(own, "TITLE") && !Contains(own, "PERFORMER") &&
                    !UseFile(own))
                    return;
                if (Contains(own, "PERFORMER") && track.Performer.empty())
                    track.Performer = Quoted(own);
                if (Contains(own, "TITLE") && track.Title.empty()) track.Title = Quoted(own);
                if (Contains(own, "INDEX 01") && track.OwnIndex01.empty())
                    track.OwnIndex01 = TimeText(own, "INDEX 01 ");
                if (!track.OwnIndex01.empty()) {
                    LookAhead(track);
                    break;
                }
            }
            if (!CompleteTrack(track)) return;
        }
    }

    // Finds the next track's INDEX 00 and INDEX 01 and sets the read position back. Only
    // every other line is tested for FILE and INDEX 00, as sheets have always been read.
    void LookAhead(CueTrackTexts& track) {
        const size_t mark = lines_.Position();
        // At the end of the sheet the position stays there and the main pass ends.
        while (!lines_.AtEnd()) {
            std::string_view line = lines_.Next();
            if (Contains(line, "FILE")) {
                lines_.SetPosition(mark);
                return;
            }
            if (Contains(line, "INDEX 00") && track.NextIndex00.empty())
                track.NextIndex00 = TimeText(line, "INDEX 00 ");
            if (!Contains(line, "INDEX 01")) line = lines_.Next();
            if (Contains(line, "INDEX 01")) {
                track.NextIndex01 = TimeText(line, "INDEX 01 ");
                lines_.SetPosition(mark);
                return;
            }
        }
    }

    // False when reading stops (a rate other than the playlist's).
    bool CompleteTrack(const CueTrackTexts& texts) {
        if (!file_.Open) return true; // no audio file yet: skipped
        if (playlistRate_ != 0 && playlistRate_ != file_.Rate) return false;
        const int32_t rate = file_.Rate;
        int64_t start = 0, end = file_.Length;
        if (!texts.OwnIndex01.empty() && !CueTimeToBytesChecked(texts.OwnIndex01, rate, start))
            return true;
        if (start < 0 || start >= file_.Length) return true; // the engine could not seek there
        if ((!texts.NextIndex00.empty() || !texts.NextIndex01.empty()) &&
            !CueTimeToBytesChecked(texts.NextIndex01, rate, end))
            return true;
        if (end > file_.Length) end = file_.Length;
        // The next INDEX 01 belongs to another file (or there was none after an INDEX 00).
        if (end <= start) end = file_.Length;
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
