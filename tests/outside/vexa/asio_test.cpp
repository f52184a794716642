// The asio tool: its listing of a virtual device and a file played to it, byte for byte,
// with names that are not ASCII.
#include "tests/outside/vexa/vexa_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace vexatest;

TEST(VexaAsioTool, ListsAVirtualDeviceAndPlaysAFileToItExactly) {
    TempFolder tmp;
    const std::string name = "Wiedergabe \xC3\xBC \xE2\x99\xAA"; // "Wiedergabe ü ♪"
    ASSERT_EQ(1u, UseConfig(tmp, "virtual " + name +
                                     "\nrates 48000 96000\nchannels 4\npacing speed 20\n"
                                     "capture float captured.raw\n"));
    const std::string tool = "\"" + std::string(TINDOR_BIN_DIR) + "asio\"";
    const std::string listing = tmp.File("list.txt");
    ASSERT_EQ(0, RunCommand(tool + " list >\"" + listing + "\""));
    const std::vector<uint8_t> text = ReadFile(listing);
    std::string list(text.begin(), text.end());
    std::erase(list, '\r'); // Windows' text mode
    const std::string line = std::to_string(FindDevice(name)) + ": " + name + " [virtual]";
    const size_t at = list.find(line);
    ASSERT_NE(std::string::npos, at) << list;
    EXPECT_NE(std::string::npos, list.find("rates: 48000 96000\n", at)) << list;
    EXPECT_NE(std::string::npos, list.find("outputs: 4 (format 19)", at)) << list;

    // Stereo floats into the second pair of the four outputs.
    const std::string source = tmp.File("quelle \xC3\xA4.f32");
    std::vector<float> frames(2 * 3000);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<float>(static_cast<int32_t>(i * 2654435761u) >> 8) / 8388608.0f;
    WriteFile(source, frames.data(), frames.size() * sizeof(float));
    ASSERT_EQ(0, RunCommand(tool + " play \"" + name + "\" \"" + source +
                            "\" --rate 96000 --pair 2 >\"" + tmp.File("play.txt") + "\""));
    const std::vector<uint8_t> got = ReadFile(tmp.File("captured.raw"));
    const size_t frameBytes = 4 * sizeof(float);
    ASSERT_GE(got.size(), frames.size() / 2 * frameBytes);
    for (size_t f = 0; f < frames.size() / 2; ++f) {
        float out[4];
        std::memcpy(out, got.data() + f * frameBytes, frameBytes);
        ASSERT_EQ(0.0f, out[0]) << f;
        ASSERT_EQ(0.0f, out[1]) << f;
        ASSERT_EQ(frames[2 * f], out[2]) << f;
        ASSERT_EQ(frames[2 * f + 1], out[3]) << f;
    }
    // After the file, silence only, as the device played on for a moment.
    for (size_t i = frames.size() / 2 * frameBytes; i < got.size(); ++i)
        ASSERT_EQ(0, got[i]) << i;
}
