// Whether ALSA's default is a plain hardware device, decided from ALSA configurations held in
// memory: there is no sound card here to show it on.
#include "outside/vexa/alsa/default_pcm.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A configuration tree made of text, as ALSA reads its files.
class Config {
  public:
    // Feeds the text to ALSA's own parser through a memory buffer, so no file is needed. The size
    // is passed along, and the text has to live only until the constructor returns. A failed load
    // is kept in loaded_, because a constructor has no return value, and the test asserts Loaded()
    // before it looks at the tree.
    explicit Config(const std::string& text) {
        snd_config_top(&root_);
        snd_input_t* in = nullptr;
        snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size()));
        loaded_ = snd_config_load(root_, in) >= 0;
        snd_input_close(in);
    }
    // Deleting the root frees the whole tree, so a pointer from Root() must not outlive this
    // object.
    ~Config() { snd_config_delete(root_); }
    bool Loaded() const { return loaded_; }
    snd_config_t* Root() const { return root_; }

  private:
    snd_config_t* root_ = nullptr;
    bool loaded_ = false;
};

// Card PCMs that take their card as an argument, as ALSA's own files define hw.
const char* kCards = "pcm.card { @args [ CARD ] @args.CARD { type integer } type hw card $CARD }\n"
                     "pcm.mix { type dmix ipc_key 1 slave.pcm \"card:0\" }\n";

} // namespace

// Checks two steps together: PcmChain has to name the types from the default down to the card, and
// IsPlainHardware has to judge that same chain. An alias adds no type of its own: "card:1" fills
// $CARD with 1 and the chain is just "hw".
TEST(DefaultPcm, ChainsAndTheirVerdict) {
    struct Case {
        const char* what;
        const char* config;
        // Types from the outermost inwards. It is empty where no full chain exists: an undefined
        // slave, no default, or a cycle.
        std::vector<std::string> chain;
        bool plain;
    };
    const Case cases[] = {
        {"a card itself", "pcm.default { type hw card 0 }", {"hw"}, true},
        {"an alias with arguments", "pcm.default \"card:1\"", {"hw"}, true},
        {"conversion on a card",
         "pcm.default { type plug slave.pcm \"card:0\" }",
         {"plug", "hw"},
         true},
        {"asym, its playback side converted",
         "pcm.default { type asym playback.pcm { type plug slave.pcm \"card:0\" } "
         "capture.pcm \"mix\" }",
         {"asym", "plug", "hw"},
         true},
        {"a pcm_slave definition named",
         "pcm_slave.out { pcm \"card:2\" rate 48000 } pcm.default { type plug slave out }",
         {"plug", "hw"},
         true},
        {"volume and hooks on a card",
         "pcm.default { type hooks slave.pcm { type softvol control.name Master "
         "slave.pcm \"card:0\" } }",
         {"hooks", "softvol", "hw"},
         true},
        {"dmix on a card",
         "pcm.default { type plug slave.pcm \"mix\" }",
         {"plug", "dmix", "hw"},
         false},
        {"a sound server", "pcm.default { type pulse }", {"pulse"}, false},
        {"a PipeWire server", "pcm.default { type pipewire }", {"pipewire"}, false},
        {"a file",
         "pcm.default { type file slave.pcm { type null } file \"/dev/null\" }",
         {"file", "null"},
         false},
        {"asym playing through dmix",
         "pcm.default { type asym playback.pcm \"mix\" }",
         {"asym", "dmix", "hw"},
         false},
        {"a slave that is not defined", "pcm.default { type plug slave.pcm \"gone\" }", {}, false},
        {"no default at all", "pcm.other { type null }", {}, false},
        {"a cycle",
         "pcm.a { type plug slave.pcm \"b\" } pcm.b { type plug slave.pcm \"a\" } "
         "pcm.default \"a\"",
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // kCards goes in front of each case's text, so that "card:0" and "mix" resolve in all of
        // them.
        const Config config(std::string(kCards) + c.config);
        ASSERT_TRUE(config.Loaded());
        const std::vector<std::string> chain = vexa::PcmChain(config.Root(), "default");
        EXPECT_EQ(c.chain, chain);
        EXPECT_EQ(c.plain, vexa::IsPlainHardware(chain));
    }
}

// Judges chains written by hand, apart from any configuration. The position counts too: "hw" has
// to come last, so "hw" followed by "plug" is refused, as are an empty chain and a "plug" with no
// card below it.
TEST(DefaultPcm, OnlyConvertersMayStandAboveTheCard) {
    struct Case {
        std::vector<std::string> chain;
        bool plain;
    };
    const Case cases[] = {
        {{"hw"}, true},
        {{"empty", "plug", "route", "linear", "rate", "hw"}, true},
        {{}, false},
        {{"plug"}, false},
        {{"hw", "plug"}, false},
        {{"plug", "dshare", "hw"}, false},
        {{"plug", "dsnoop", "hw"}, false},
        {{"multi", "hw"}, false},
    };
    for (const Case& c : cases) {
        // These cases have no name, so the joined chain is what identifies a failure.
        std::string shown;
        for (const std::string& t : c.chain)
            shown += t + " ";
        EXPECT_EQ(c.plain, vexa::IsPlainHardware(c.chain)) << shown;
    }
}
