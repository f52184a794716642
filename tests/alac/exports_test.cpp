// The exports: sources opened and closed, error codes, and the plug-in query.
#include "alac/binding.h"
#include "alac/exports.h"
#include "tests/alac/test_engine.h"
#include "tests/alac/test_support.h"
#include <gtest/gtest.h>

using namespace alactest;

namespace {

// Serves only as an address to hand in and compare; the tests here don't call it.
VexoStream FromSource(VexoSource, uint32_t) {
    return 0;
}

class Exports : public ::testing::Test {
  protected:
    // Runs even when an ASSERT leaves a test early, so engine state such as the error code does
    // not carry over into the next test.
    void TearDown() override { ResetEngine(); }
};

uint64_t ProcLength(void* user) {
    return static_cast<std::vector<uint8_t>*>(user)->size();
}
// Keeps no position: each call copies from the start of the vector, so it suits a caller that
// takes the data in one read. A length beyond the data is cut to the vector's size.
uint32_t ProcRead(void* buffer, uint32_t length, void* user) {
    auto* v = static_cast<std::vector<uint8_t>*>(user);
    uint32_t n = std::min<uint32_t>(length, uint32_t(v->size()));
    memcpy(buffer, v->data(), n);
    return n;
}

} // namespace

TEST_F(Exports, PluginQuery) {
    const auto* info = static_cast<const VexoPluginInfo*>(alac::PluginInterface(0, FromSource));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version, 0x02040000u);
    EXPECT_EQ(info->formatc, 1u);
    EXPECT_EQ(info->formats[0].ctype, 0x10E00u);
    // Face 0 gives the information record, face 1 hands back the very creator that was passed in,
    // and a face beyond those gives null.
    EXPECT_EQ(alac::PluginInterface(1, FromSource), reinterpret_cast<const void*>(FromSource));
    EXPECT_EQ(alac::PluginInterface(2, FromSource), nullptr);
}

TEST_F(Exports, FileUserWithSystemValueOpensNothing) {
    VexoFileProcs procs{nullptr, ProcLength, ProcRead, nullptr};
    std::vector<uint8_t> data;
    // The refusal comes before the engine is asked for a source: the open count stays 0 and the
    // error is 20.
    EXPECT_EQ(alac::StreamCreateFileUser(&Services, 1, 0, &procs, &data), 0u);
    EXPECT_EQ(Engine.errorCode, 20);
    EXPECT_EQ(Engine.opens, 0u);
    // With system 0 the user source is read like a file.
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 600);
    // procs was given the address of data, not its contents, so filling the vector now is enough
    // for the procedures to see the file.
    data = WriteM4a(b.track);
    VexoStream h = alac::StreamCreateFileUser(&Services, 0, 0x200110, &procs, &data);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Engine.lastOpenKind, 0u);
    // 600 frames at 8 bytes each, 4800 bytes in all.
    EXPECT_EQ(ReadAll(h, 1 << 16).size(), 600 * 8u);
}

TEST_F(Exports, FilesThatAreNotMp4AlacAreRefusedAndClosed) {
    BuiltTrack b = BuildTrack(PacketConfig{.frameLength = 256}, 600);
    std::vector<uint8_t> isom = WriteM4a(b.track, {.brand = "isom"});
    std::vector<uint8_t> m4v = WriteM4a(b.track, {.brand = "M4V "});
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0};
    struct {
        const char* name;
        const std::vector<uint8_t>& file;
        bool ok;
    } cases[] = {{"isom brand", isom, false}, {"M4V brand", m4v, true}, {"WAV", wav, false}};
    for (auto& c : cases) {
        VexoStream h =
            alac::StreamCreateFile(&Services, 1, c.file.data(), 0, c.file.size(), 0x80200110);
        EXPECT_EQ(h != 0, c.ok) << c.name;
        EXPECT_EQ(Engine.errorCode, c.ok ? 0 : 41) << c.name;
        // A refused file must not leave its source open, while an accepted one has to stay open
        // because the stream still reads from it.
        EXPECT_EQ(Engine.sources.back()->closed, !c.ok) << c.name;
        EXPECT_EQ(Engine.lastOpenKind, 0u);
    }
    // Offset and length reach the engine unchanged: a file inside a larger memory block.
    std::vector<uint8_t> block(100 + m4v.size() + 50, 'z');
    // The file sits between 100 and 50 filler bytes. If the offset were dropped, the walk would
    // begin on the filler and the open would fail; if the length were dropped, the size check
    // below would.
    std::copy(m4v.begin(), m4v.end(), block.begin() + 100);
    VexoStream inner =
        alac::StreamCreateFile(&Services, 1, block.data(), 100, m4v.size(), 0x200110);
    ASSERT_NE(inner, 0u);
    EXPECT_EQ(Engine.sources.back()->data.size(), m4v.size());
    EXPECT_EQ(ReadAll(inner, 1 << 16).size(), 600 * 8u);
    // A source the engine cannot open: its error code stands.
    EXPECT_EQ(alac::StreamCreateFile(&Services, 0, "/nonexistent.m4a", 0, 0, 0x200110), 0u);
    // The code is the one from the failed open, not the 41 that an unsuitable file gets.
    EXPECT_EQ(Engine.errorCode, VEXO_ERROR_FILEOPEN);
    EXPECT_EQ(alac::StreamCreateURL(&Services, "http://localhost/x.m4a", 0, 0, nullptr, nullptr),
              0u);
    // Kind 1 shows that the URL open was used; the file and user opens above leave 0.
    EXPECT_EQ(Engine.lastOpenKind, 1u);
}
