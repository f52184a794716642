// The decode tool opens files as the player's loader does and writes the raw float stream,
// whole or over a byte range of the decoded stream.
#include "tests/outside/vexo/engine_library.h"

#include <gtest/gtest.h>

namespace {

std::string RunDecode(const std::string& arguments) {
    std::string command = std::string(TINDOR_BIN_DIR) + "decode " + arguments + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        if (pclose(p) != 0) out += "(failed)";
    }
    return out;
}

// A path in single quotes for the shell.
std::string Quoted(const std::string& path) {
    std::string quoted = "'";
    quoted += path;
    quoted += "'";
    return quoted;
}

TEST(DecodeTool, WritesTheStreamWholeOrInPart) {
    for (const char* name : {"wav_s24", "flac_vbs", "aiff_s16", "alac24"}) {
        SCOPED_TRACE(name);
        std::string ext = name[0] == 'f'   ? ".flac"
                          : name[1] == 'l' ? ".m4a"
                          : name[0] == 'a' ? ".aiff"
                                           : ".wav";
        std::vector<uint8_t> ref = ReadFileBytes(Fixture(std::string(name) + ".ref"));
        std::string out = Fixture(std::string(name) + ".decoded");
        std::string printed = RunDecode(Quoted(Fixture(name + ext)) + " " + Quoted(out));
        EXPECT_NE(printed.find("length " + std::to_string(ref.size())), std::string::npos)
            << printed;
        EXPECT_EQ(ReadFileBytes(out), ref);
        printed =
            RunDecode("--range 8008:16000 " + Quoted(Fixture(name + ext)) + " " + Quoted(out));
        EXPECT_NE(printed.find("written 7992"), std::string::npos) << printed;
        EXPECT_EQ(ReadFileBytes(out),
                  std::vector<uint8_t>(ref.begin() + 8008, ref.begin() + 16000));
    }
    EXPECT_NE(RunDecode(Quoted(Fixture("text.wav")) + " " + Quoted(Fixture("x.decoded")))
                  .find("error 41"),
              std::string::npos);
}

} // namespace
