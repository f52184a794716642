// A stand-in for the engine behind the sheet reader: audio files by name with a length and a
// rate, and a record of what the reader did with them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "player/playlist/cue_tracks.h"

struct StandInFile {
    int64_t Length;
    float Rate;
};

class StandInHost final : public CueSheetHost {
  public:
    std::map<std::string, StandInFile> Files; // by name as the sheet gives it
    std::vector<CueTrack> Tracks;
    std::vector<std::string> Opened; // every name asked for, also those that failed
    std::vector<int32_t> RatesFixed;
    std::vector<std::string> Unusable; // paths of the "Error of the file" boxes
    std::vector<int32_t> Playable;     // the device's rates; empty: every rate
    int RatesRefused = 0;              // "Sample rate too match." boxes
    int OpenNow = 0;

    bool OpenAudio(const std::string& folder, const std::string& name, std::string& path,
                   int64_t& length, float& rate) override {
        Opened.push_back(name);
        EXPECT_EQ(OpenNow, 0) << "a second file opened before the first was released";
        path = folder + name;
        auto found = Files.find(name);
        if (found == Files.end()) return false;
        OpenNow++;
        length = found->second.Length;
        rate = found->second.Rate;
        return true;
    }
    void ReleaseAudio() override {
        EXPECT_EQ(OpenNow, 1) << "released without an open file";
        OpenNow--;
    }
    void RateFixed(int32_t rate) override { RatesFixed.push_back(rate); }
    void AddTrack(const CueTrack& track) override { Tracks.push_back(track); }
    bool DevicePlays(int32_t rate) override {
        return Playable.empty() ||
               std::find(Playable.begin(), Playable.end(), rate) != Playable.end();
    }
    void RateRefused() override { RatesRefused++; }
    void FileUnusable(const std::string& path) override { Unusable.push_back(path); }
};

// Bytes of a stream of the given seconds at the rate.
constexpr int64_t Seconds(int64_t seconds, int64_t rate) {
    return seconds * rate * 8;
}
// The byte offset of a sheet time m:s:f at the rate.
constexpr int64_t Time(int64_t m, int64_t s, int64_t f, int64_t rate) {
    return (m * 60 * rate + s * rate + f * (rate / 75)) * 8;
}
