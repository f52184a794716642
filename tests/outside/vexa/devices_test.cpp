// Listing and probing devices, the configuration file, and the errors of every call.
#include "tests/outside/vexa/vexa_support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace vexatest;

namespace {

// Even places hold the multiples of 44100, odd places those of 48000, both rising. Probe::flags
// uses the same places, so flags[3] stands for 96000.
constexpr double kRates[10] = {44100,  48000,  88200,  96000,  176400,
                               192000, 352800, 384000, 705600, 768000};

// What one probe found out. The defaults describe a device that could not be opened: no rates, no
// second pair, no channel records.
struct Probe {
    bool opened = false;
    int flags[10] = {};
    // First channel of the second output pair, or 0 for none. Zero is free for that meaning
    // because channel 0 belongs to the first pair.
    int secondPair = 0;
    std::vector<uint32_t> groups; // first field of each channel record
};

// What the player does to probe a device: the rate families in order, stopping at the first
// rate that fails, then the channel records until one fails.
Probe ProbeLikeThePlayer(int32_t index) {
    const Vexa& v = Lib();
    Probe p;
    // Free is called after a failed Init as well, and the result then keeps opened at false.
    if (!v.Init(index, 0)) {
        v.Free();
        return p;
    }
    p.opened = true;
    // A break leaves the higher rates of the family at 0, even those the device would accept.
    for (int i : {0, 2, 4, 6, 8}) {
        if (!v.CheckRate(kRates[i])) break;
        p.flags[i] = 1;
    }
    // The 48000 family is tried only if 44100 passed. That is why "Stereo 48k", which lists 48000
    // and 96000, is expected to show no rate whatever.
    if (p.flags[0])
        for (int i : {1, 3, 5, 7, 9}) {
            if (!v.CheckRate(kRates[i])) break;
            p.flags[i] = 1;
        }
    VexaChannelInfo info{};
    // Declared outside the loop because the number of channels found is needed after it.
    int c = 0;
    for (; v.ChannelGetInfo(0, c, &info); ++c) {
        p.groups.push_back(info.group);
        // Takes the first channel whose group is 1. With groups 0, 0, 1, 1 that is channel 2, and
        // later channels of the group do not replace it.
        if (p.secondPair == 0 && c >= 1 && info.group == 1) p.secondPair = c;
    }
    // A device with exactly four channels gets its second pair at channel 2 even if no record
    // carries group 1.
    if (c == 4 && p.secondPair == 0) p.secondPair = 2;
    v.Free();
    return p;
}

// Tells whether index 0 could be taken by real hardware, which would upset a test that expects an
// empty list.
bool HasSoundCard() {
#ifdef _WIN32
    // Windows' endpoints: what the library lists without a configuration file.
    TempFolder tmp;
    // The folder is new and holds no such file, so a device at index 0 can't come from a
    // configuration. The variable stays set afterwards, and the caller has to clear it.
    SetEnv("VEXA_DRIVERS", tmp.File("none.conf"));
    VexaDeviceInfo info{};
    return Lib().GetDeviceInfo(0, &info) != 0;
#endif
    // Without ALSA in the kernel this file is missing, and the stream then tests false. With ALSA
    // but no card, its first line says "no soundcards".
    std::ifstream cards("/proc/asound/cards");
    std::string line;
    return cards && std::getline(cards, line) && line.find("no soundcards") == std::string::npos;
}

} // namespace

// Runs the probe on three devices that differ in where it has to stop: at the end of the listed
// rates, at the very first rate, and at a rate made to fail in the middle.
TEST(VexaDevices, ProbingSeesConfiguredRatesAndChannelPairs) {
    TempFolder tmp;
    ASSERT_EQ(3u, UseConfig(tmp, "# three devices\n"
                                 "virtual Four Out\n"
                                 "    rates 44100 88200 176400 48000 96000\n"
                                 "    channels 4\n"
                                 "virtual Stereo 48k\n"
                                 "    rates 48000 96000\n"
                                 "virtual Six Out\n"
                                 "    rates 44100 48000 88200 96000 176400 192000 352800 384000 "
                                 "705600 768000\n"
                                 "    channels 6\n"
                                 "    fault rate 176400\n"));
    struct Want {
        const char* name;
        int flags[10];
        int secondPair;
        std::vector<uint32_t> groups;
    };
    const Want wants[] = {
        {"Four Out", {1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, 2, {0, 0, 1, 1}},
        {"Stereo 48k", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0}},
        // The failing 176.4 kHz check ends that family; the 48 kHz family goes on.
        {"Six Out", {1, 1, 1, 1, 0, 1, 0, 1, 0, 1}, 2, {0, 0, 1, 1, 2, 2}},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        const int32_t index = FindDevice(w.name);
        ASSERT_GE(index, 0);
        const Probe p = ProbeLikeThePlayer(index);
        EXPECT_TRUE(p.opened);
        // Copied into vectors because EXPECT_EQ on plain arrays would compare addresses, not
        // contents.
        EXPECT_EQ(std::vector<int>(w.flags, w.flags + 10), std::vector<int>(p.flags, p.flags + 10));
        EXPECT_EQ(w.secondPair, p.secondPair);
        EXPECT_EQ(w.groups, p.groups);
    }
}

// Covers the order of the listing, both name encodings and a second listing of the same file. One
// name has a character outside the 16-bit range, which takes two units in UTF-16.
TEST(VexaDevices, NamesAreStableAndUtf16OnRequest) {
    TempFolder tmp;
    const std::string text = "virtual Bühne ♪ 𝄞\nvirtual Second\n";
    ASSERT_EQ(2u, UseConfig(tmp, text));
    const Vexa& v = Lib();
    // After any sound hardware, in the order of the file.
    const int32_t at = FindDevice("Bühne ♪ 𝄞");
    EXPECT_EQ(FirstConfigured(), at);
    EXPECT_EQ(at + 1, FindDevice("Second"));
    ASSERT_GE(at, 0);
    // GetDeviceInfo takes an unsigned index. The assertion above keeps a -1 from turning into a
    // huge one.
    const uint32_t index = static_cast<uint32_t>(at);
    VexaDeviceInfo first{}, second{};
    // From here on the name field points to UTF-16 text, hence the casts below. The setting goes
    // back to 0 before FindDevice is used again.
    ASSERT_TRUE(v.SetUnicode(1));
    ASSERT_TRUE(v.GetDeviceInfo(index, &first));
    ASSERT_TRUE(v.GetDeviceInfo(index + 1, &second));
    // The first name stays valid while the listing goes on.
    EXPECT_EQ(std::u16string(u"Bühne ♪ 𝄞"), static_cast<const char16_t*>(first.name));
    EXPECT_EQ(std::u16string(u"Second"), static_cast<const char16_t*>(second.name));
    EXPECT_STREQ("virtual", first.driver);
    // The second device is the last, so one index further has to fail with 23, the code for a
    // device that does not exist. This is how a caller finds the end of the list.
    EXPECT_FALSE(v.GetDeviceInfo(index + 2, &first));
    EXPECT_EQ(23, v.ErrorGetCode());
    ASSERT_TRUE(v.SetUnicode(0));
    // Listed again (a new run of the player), the order and names are the same.
    ASSERT_EQ(2u, UseConfig(tmp, text));
    EXPECT_EQ(at, FindDevice("Bühne ♪ 𝄞"));
    EXPECT_EQ(at + 1, FindDevice("Second"));
}

// Puts one faulty entry between two good ones. The faulty one has to vanish alone, and reading has
// to pick up again at the next device line.
TEST(VexaDevices, FaultyConfigurationEntriesAreLeftOut) {
    struct Case {
        const char* what;
        const char* lines; // the body of the device between two good ones
    };
    const Case cases[] = {
        {"no channels", "virtual Bad\nchannels 0\n"},
        {"too many channels", "virtual Bad\nchannels 65\n"},
        {"odd block", "virtual Bad\nblock 511\n"},
        {"rate not a number", "virtual Bad\nrates 44100 fast\n"},
        {"no rates", "virtual Bad\nrates\n"},
        {"unknown pacing", "virtual Bad\npacing slow\n"},
        {"speed of zero", "virtual Bad\npacing speed 0\n"},
        {"capture bits", "virtual Bad\ncapture int 20 out.raw\n"},
        {"capture without path", "virtual Bad\ncapture float\n"},
        {"stop after 0 blocks", "virtual Bad\nfault stop 0\n"},
        {"gone after 0 bytes", "virtual Bad\nfault gone 0\n"},
        {"vary backwards", "virtual Bad\nfault vary 512 64\n"},
        {"unknown fault", "virtual Bad\nfault fire\n"},
        {"unknown keyword", "virtual Bad\ncolour blue\n"},
        {"pcm with a virtual keyword", "pcm Bad\nblock 64\n"},
        {"name used twice", "virtual Good one\n"},
        {"no name", "virtual\nchannels 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder tmp;
        const std::string text =
            std::string("virtual Good one\n") + c.lines + "virtual Good two\nrates 96000\n";
        ASSERT_EQ(2u, UseConfig(tmp, text));
        // Consecutive indexes show that the dropped entry leaves no gap. For "name used twice"
        // they also show that one "Good one" remains, in its first place.
        EXPECT_EQ(FirstConfigured(), FindDevice("Good one"));
        EXPECT_EQ(FirstConfigured() + 1, FindDevice("Good two"));
    }
    TempFolder tmp;
    // A stray line before the first device costs no device.
    ASSERT_EQ(1u, UseConfig(tmp, "channels 2\nvirtual Only\n"));
}

// Calls the library with nothing to list. The two calls that take a device index report 23, and
// those that need an initialised device report 8.
TEST(VexaDevices, WithoutHardwareOrConfigurationEveryCallFailsCleanly) {
    if (HasSoundCard()) GTEST_SKIP() << "this machine has sound hardware";
    TempFolder tmp;
    // Both places a configuration could come from are closed: the variable is removed, and the
    // configuration home becomes an empty folder. Otherwise the drivers.conf of whoever runs the
    // tests could add devices.
    UnsetEnv("VEXA_DRIVERS");
    SetEnv(kConfigHomeVariable, tmp.Path());
    const Vexa& v = Lib();
    VexaDeviceInfo info{};
    VexaChannelInfo channel{};
    Feed feed;
    struct Call {
        const char* name;
        std::function<int32_t()> call;
        int32_t code;
    };
    const Call calls[] = {
        {"GetDeviceInfo", [&] { return v.GetDeviceInfo(0, &info); }, 23},
        {"Init", [&] { return v.Init(0, 1); }, 23},
        {"Free", [&] { return v.Free(); }, 8},
        {"CheckRate", [&] { return v.CheckRate(44100); }, 8},
        {"SetRate", [&] { return v.SetRate(44100); }, 8},
        {"Start", [&] { return v.Start(0, 0); }, 8},
        {"Stop", [&] { return v.Stop(); }, 8},
        {"ControlPanel", [&] { return v.ControlPanel(); }, 8},
        {"ChannelGetInfo", [&] { return v.ChannelGetInfo(0, 0, &channel); }, 8},
        {"ChannelReset", [&] { return v.ChannelReset(0, -1, 3); }, 8},
        {"ChannelEnable", [&] { return v.ChannelEnable(0, 0, FeedProc, &feed); }, 8},
        {"ChannelJoin", [&] { return v.ChannelJoin(0, 1, 0); }, 8},
        {"ChannelPause", [&] { return v.ChannelPause(0, 0); }, 8},
        {"ChannelSetFormat", [&] { return v.ChannelSetFormat(0, 0, 19); }, 8},
        {"ChannelSetVolume", [&] { return v.ChannelSetVolume(0, -1, 1.0f); }, 8},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(0, c.call()) << c.name;
        // Read right after the call it belongs to, since another library call in between could
        // change the code.
        EXPECT_EQ(c.code, v.ErrorGetCode()) << c.name;
    }
    // These two work without a device: one answers that nothing runs, the other still gives a
    // version.
    EXPECT_EQ(0, v.IsStarted());
    EXPECT_NE(0u, v.GetVersion());
    UnsetEnv(kConfigHomeVariable);
}

// Follows the default path from finding the file to writing the capture, so a wrong conversion of
// the folder's name at either end would show.
TEST(VexaDevices, WithoutTheVariableTheFileIsTheUsersOwn) {
    // $XDG_CONFIG_HOME/Quorvane/drivers.conf (Windows: %LOCALAPPDATA%\Quorvane\...), in a
    // folder whose name is not ASCII, with a capture path taken from that folder.
    TempFolder tmp;
    const std::string home = tmp.File("M\xC3\xBCller \xE2\x99\xAA");
    // Built from a u8string so that the bytes are taken as UTF-8. Under Windows a plain narrow
    // string would be read in the active code page and name another folder.
    std::filesystem::create_directories(
        std::filesystem::path(std::u8string(home.begin(), home.end())) / "Quorvane");
    const std::string text = "virtual Found by its folder\npacing fast\ncapture float c.raw\n";
    WriteFile(home + "/Quorvane/drivers.conf", text.data(), text.size());
    // The variable must be gone before the device is looked up, or the file it names could be used
    // in place of the one in the home folder.
    UnsetEnv("VEXA_DRIVERS");
    SetEnv(kConfigHomeVariable, home);
    const int32_t device = FindDevice("Found by its folder");
    Feed feed;
    // A thousand stereo frames of two 4-byte floats, 8000 bytes in total.
    feed.data.assign(8 * 1000, 7);
    ASSERT_TRUE(StartPlaying(device, 0, feed, 1.0f, 44100));
    EXPECT_TRUE(WaitFor([&] { return feed.zeroCalls.load() >= 1; }, 5000));
    StopPlaying();
    const std::vector<uint8_t> got = ReadFile(home + "/Quorvane/c.raw");
    // The device may run on after the data has ended, so the capture can be longer. Only its
    // beginning is compared.
    ASSERT_GE(got.size(), feed.data.size());
    EXPECT_TRUE(std::equal(feed.data.begin(), feed.data.end(), got.begin()));
    UnsetEnv(kConfigHomeVariable);
}

// Walks one device through its whole life and checks result and error code at each step, mixing
// wrong calls in where the state makes them wrong.
TEST(VexaDevices, CallsInTheWrongStateOrWithBadArgumentsFailWithTheirCode) {
    TempFolder tmp;
    ASSERT_EQ(1u, UseConfig(tmp, "virtual Pair\nrates 44100 48000\npacing speed 50\n"));
    const Vexa& v = Lib();
    // Being last, it makes pair + 1 the first index that does not exist.
    const int32_t pair = FindDevice("Pair"); // the last device listed
    Feed feed;
    VexaChannelInfo info{};
    VexaDeviceInfo device{};
    // One call with the result and code expected of it. The call is a closure, so building the
    // table runs nothing and the loop below decides when it happens.
    struct Step {
        const char* what;
        std::function<int32_t()> call;
        int32_t result;
        int32_t code;
    };
    // Run in order: the state builds up from one step to the next.
    const Step steps[] = {
        {"Init beyond the list", [&] { return v.Init(pair + 1, 1); }, 0, 23},
        {"Init of a negative index", [&] { return v.Init(-1, 1); }, 0, 23},
        {"Init", [&] { return v.Init(pair, 1); }, 1, 0},
        {"Init again", [&] { return v.Init(pair, 1); }, 0, 14},
        {"device info beyond the list",
         [&] { return v.GetDeviceInfo(static_cast<uint32_t>(pair) + 5, &device); }, 0, 23},
        {"rate not listed", [&] { return v.CheckRate(96000); }, 0, 25},
        {"fractional rate", [&] { return v.CheckRate(44100.5); }, 0, 25},
        {"SetRate not listed", [&] { return v.SetRate(22050); }, 0, 25},
        {"channel of an input", [&] { return v.ChannelGetInfo(1, 0, &info); }, 0, 20},
        {"channel the device lacks", [&] { return v.ChannelGetInfo(0, 2, &info); }, 0, 20},
        {"info of channel -1", [&] { return v.ChannelGetInfo(0, -1, &info); }, 0, 20},
        {"info without a record", [&] { return v.ChannelGetInfo(0, 0, nullptr); }, 0, 20},
        {"enable a channel the device lacks",
         [&] { return v.ChannelEnable(0, 2, FeedProc, &feed); }, 0, 20},
        {"enable an input", [&] { return v.ChannelEnable(1, 0, FeedProc, &feed); }, 0, 20},
        {"join to a disabled channel", [&] { return v.ChannelJoin(0, 1, 0); }, 0, 20},
        {"Start with no channel", [&] { return v.Start(0, 0); }, 0, 18},
        {"Stop when not started", [&] { return v.Stop(); }, 0, 9},
        {"enable", [&] { return v.ChannelEnable(0, 0, FeedProc, &feed); }, 1, 0},
        {"join to itself", [&] { return v.ChannelJoin(0, 0, 0); }, 0, 20},
        {"join", [&] { return v.ChannelJoin(0, 1, 0); }, 1, 0},
        {"integer format", [&] { return v.ChannelSetFormat(0, 0, 18); }, 0, 6},
        {"float format", [&] { return v.ChannelSetFormat(0, 0, 19); }, 1, 0},
        {"negative volume", [&] { return v.ChannelSetVolume(0, -1, -0.1f); }, 0, 20},
        {"volume above 1", [&] { return v.ChannelSetVolume(0, -1, 1.5f); }, 0, 20},
        {"volume NaN", [&] { return v.ChannelSetVolume(0, -1, std::nanf("")); }, 0, 20},
        {"volume of a channel the device lacks", [&] { return v.ChannelSetVolume(0, 5, 1); }, 0,
         20},
        {"unknown reset flag", [&] { return v.ChannelReset(0, -1, 8); }, 0, 20},
        {"ControlPanel", [&] { return v.ControlPanel(); }, 0, 37},
        {"Start", [&] { return v.Start(0, 0); }, 1, 0},
        {"Start again", [&] { return v.Start(0, 0); }, 0, 14},
        {"SetRate while started", [&] { return v.SetRate(48000); }, 0, 9},
        {"Stop", [&] { return v.Stop(); }, 1, 0},
        {"Free", [&] { return v.Free(); }, 1, 0},
        {"Free again", [&] { return v.Free(); }, 0, 8},
    };
    // Moving a step changes what it tests. "Start with no channel" has to precede "enable", and
    // "join" needs channel 0 enabled first. SetRate(48000) fails with 9 because the device runs,
    // although the rate is listed. A failed expectation does not end the loop, so the steps after
    // it may fail as a consequence.
    for (const Step& s : steps) {
        EXPECT_EQ(s.result, s.call()) << s.what;
        // Successful steps expect 0, so a success also has to clear the code left by the failure
        // before it.
        EXPECT_EQ(s.code, v.ErrorGetCode()) << s.what;
    }
    // Releases the device in case the Free step itself failed. After a full run it merely fails
    // once more, like "Free again".
    v.Free();
}
