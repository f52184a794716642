// A stand-in for the engine behind the sheet reader: audio files by name with a length and a
// rate, and a record of what the reader did with them.
#pragma once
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
    int OpenNow = 0;

    bool OpenAudio(const std::string& folder, const std::string& name, std::string& path,
                   int64_t& length, float& rate) override {
        Opened.push_back(name);
        EXPECT_EQ(OpenNow, 0) << "a second file opened before the first was released";
        auto found = Files.find(name);
        if (found == Files.end()) return false;
        OpenNow++;
        path = folder + name;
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
};

// Bytes of a stream of the given seconds at the rate.
constexpr int64_t Seconds(int64_t seconds, int64_t rate) {
    return seconds * rate * 8;
}
