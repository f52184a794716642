// The decode tool opens files as the player's loader does and writes the raw float stream,
// whole or over a byte range of the decoded stream.
#include "tests/outside/vexo/engine_library.h"

#include <gtest/gtest.h>

namespace {

// Standard error is merged into the returned text, so the tests can search both streams at once.
// The arguments reach the shell as they are, so paths must be quoted first. If the shell cannot be
// started, the result is empty.
std::string RunDecode(const std::string& arguments) {
    std::string command = std::string(TINDOR_BIN_DIR) + "decode " + arguments + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        // A non-zero exit status shows only as this marker at the end of the text.
        if (pclose(p) != 0) out += "(failed)";
    }
    return out;
}

// A path in single quotes for the shell.
std::string Quoted(const std::string& path) {
    // The path itself must hold no single quote, which would end the quoting early.
    std::string quoted = "'";
    quoted += path;
    quoted += "'";
    return quoted;
}

TEST(DecodeTool, WritesTheStreamWholeOrInPart) {
    for (const char* name : {"wav_s24", "flac_vbs", "aiff_s16", "alac24"}) {
        SCOPED_TRACE(name);
        // The order matters: "flac_vbs" also has 'l' second, so 'f' is tested first, and "alac24"
        // also starts with 'a', so 'l' is tested before it.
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
        // The range is in bytes with its end excluded: 16000 - 8008 = 7992. At 8 bytes a stereo
        // float frame, it starts at frame 1001. The same output file is reused, so the shorter
        // result must replace the whole decode.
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

// Damaged files decode to where their data ends; frames that did not decode are reported on
// standard error, and only then.
TEST(DecodeTool, SaysHowManyFramesWereDamaged) {
    const struct {
        const char* File;
        bool Damaged;
    } cases[] = {{"ten_corrupt.flac", true},
                 {"ten_claims40.flac", false},
                 {"ten.flac", false},
                 {"ten_m4a_cut.m4a", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        std::string out = Fixture(std::string(c.File) + ".decoded");
        std::string printed = RunDecode(Quoted(Fixture(c.File)) + " " + Quoted(out));
        // Damage alone must not make the tool exit with an error.
        EXPECT_EQ(printed.find("(failed)"), std::string::npos) << printed;
        const size_t at = printed.find("damaged ");
        EXPECT_EQ(at != std::string::npos, c.Damaged) << printed;
        if (at != std::string::npos) {
            // Skips the 8 characters of "damaged "; strtol gives 0 when no digits follow, which
            // fails the next check.
            long frames = std::strtol(printed.c_str() + at + 8, nullptr, 10);
            EXPECT_GT(frames, 0);
            EXPECT_NE(printed.find("damaged " + std::to_string(frames) + " frames\n"),
                      std::string::npos);
        }
        const std::vector<uint8_t> decoded = ReadFileBytes(out);
        // The newline makes the match exact: "length 800" would also be found in "length 8000".
        EXPECT_NE(printed.find("length " + std::to_string(decoded.size()) + "\n"),
                  std::string::npos)
            << printed;
        std::remove(out.c_str());
    }
}

} // namespace
