// The tracks of a CUE sheet, worked out from its bytes. The audio files are reached through
// a host, so that the same rules run against the engine, in tests and under the fuzzer.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct CueTrack {
    std::string FilePath;
    std::string Extension; // upper case
    int32_t SampleRate = 0;
    std::string Title;     // "01 performer - title"
    std::string AlbumText; // "performer - title"
    int64_t CueStart = 0;  // 0 <= CueStart < CueEnd <= FileLength
    int64_t CueEnd = 0;
    int64_t FileLength = 0; // of the decoded stream
};

class CueSheetHost {
  public:
    // Opens the audio file name (separators "/") beside the sheet for its length in bytes
    // and its rate; path is set to the file meant, also when it cannot be opened. False when
    // it cannot be opened. At most one file is open: the reader releases it before the next
    // open and before it returns.
    virtual bool OpenAudio(const std::string& folder, const std::string& name, std::string& path,
                           int64_t& length, float& rate) = 0;
    virtual void ReleaseAudio() = 0;
    // The first track fixed the playlist's rate.
    virtual void RateFixed(int32_t rate) = 0;
    virtual void AddTrack(const CueTrack& track) = 0;
    // Whether the output device plays the rate; told once a sheet when it does not.
    virtual bool DevicePlays(int32_t) { return true; }
    virtual void RateRefused() {}
    // The file at path cannot be used (not opened, or without a length or a rate); reading
    // stops after this.
    virtual void FileUnusable(const std::string&) {}

  protected:
    ~CueSheetHost() = default;
};

// Reads the sheet; folder is the sheet's own, with its trailing "/". playlistRate is the
// playlist's rate (0 when none is fixed yet).
void ReadCueTracks(std::string_view sheet, const std::string& folder, int32_t playlistRate,
                   CueSheetHost& host);

// CueTimeToBytes that tells whether the result fits: false when it saturated.
bool CueTimeToBytesChecked(std::string_view time, int32_t rate, int64_t& bytes);
