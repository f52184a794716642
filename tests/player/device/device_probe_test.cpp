// Probing a driver's rates and channels, and confirming the stored driver at start-up.
#include "tests/player/device/session.h"

#include "player/device/device_select.h"
#include "player/shell/settings_file.h"

namespace {

// Probes virtual drivers, described in a configuration the test writes, and checks which rates,
// channel pairs and stored settings the player accepts. Engine is a shared table of library
// functions: a test may put a recorder or a fake in one slot, and TearDown restores the whole
// table from the copy SetUp took. ProbeDevice fills the entry it is given, while
// ConfirmStoredDevice reads StoredSettings and leaves its result in SelectedDevice, OutputDevice
// and OutputPair. The configuration has to be written before Find looks a name up in the library's
// list.
class DeviceProbe : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { session::Start(); }
    void SetUp() override {
        Real = Engine;
        SelectedDevice = {};
        OutputDevice = 0;
        OutputPair = 0;
    }
    void TearDown() override { Engine = Real; }

    // Walks the library's list until it reports no further device. Names come back as UTF-16
    // because the session switches Unicode on; the wanted name is widened byte by byte, so it has
    // to be ASCII.
    int Find(const std::string& name) const {
        VexaDeviceInfo info{};
        for (uint32_t i = 0; Engine.Vexa_ASIO_GetDeviceInfo(i, &info); ++i) {
            const auto* units = static_cast<const char16_t*>(info.name);
            if (std::u16string(units) == std::u16string(name.begin(), name.end())) return int(i);
        }
        ADD_FAILURE() << "no device " << name;
        return -1;
    }

    EngineEntryPoints Real;
    // Its constructor already counts devices through Engine, so the libraries must be bound before
    // the fixture exists; SetUpTestSuite sees to that.
    session::DeviceConfig Config;
};

// Global because the recorder is stored as a plain function pointer and so cannot capture.
std::vector<double> Checked;

TEST_F(DeviceProbe, RatesAreTestedFamilyByFamilyUpToTheFirstRefusal) {
    Config.Write("virtual Gap\n rates 44100 48000 88200 96000 192000 352800 384000\n"
                 "virtual No 88.2\n rates 44100 48000 96000 192000\n"
                 "virtual No CD\n rates 48000 96000\n"
                 "virtual Closed\n fault init\n");
    // Static for the same reason as Checked. The recorder calls this saved function, as going
    // through Engine would call itself.
    static decltype(Engine.Vexa_ASIO_CheckRate) real = nullptr;
    real = Real.Vexa_ASIO_CheckRate;
    Engine.Vexa_ASIO_CheckRate = [](double rate) {
        Checked.push_back(rate);
        return real(rate);
    };
    const struct {
        const char* Name;
        std::vector<double> Checked;
        // Flags stand in ascending order from 44.1 to 768, the two families alternating. In Gap
        // 176400 is refused, so 352800 is not tried and its flag stays 0 although the driver has
        // it; the 48 family goes on to 768000. A refused 44100 ends the whole probe.
        std::array<uint8_t, 10> Flags;
    } cases[] = {
        {"Gap",
         {44100, 88200, 176400, 48000, 96000, 192000, 384000, 768000},
         {1, 1, 1, 1, 0, 1, 0, 1, 0, 0}},
        // Common hardware: the flags keep the gap below the highest rate.
        {"No 88.2", {44100, 88200, 48000, 96000, 192000, 384000}, {1, 1, 0, 1, 0, 1, 0, 0, 0, 0}},
        {"No CD", {44100}, {}},
        {"Closed", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Checked.clear();
        DeviceEntry entry;
        // Stale values, so the checks show that the probe clears them even when the device cannot
        // be opened.
        entry.RateFlags.fill(1);
        entry.SecondPairChannel = 9;
        ProbeDevice(entry, Find(c.Name), true);
        EXPECT_EQ(Checked, c.Checked);
        EXPECT_EQ(entry.RateFlags, c.Flags);
        EXPECT_EQ(entry.SecondPairChannel, 0);
    }
    EXPECT_FALSE(Engine.Vexa_ASIO_CheckRate(44100)) << "the device is freed after the probe";
}

// A channel list of the test's own: the groups reported for channels 0, 1, ...
std::vector<uint32_t> Groups;
// Returning 0 past the last entry marks the end of the channels, as the scan has no count to go
// by. Inputs are refused, since the groups describe outputs.
int32_t FakeChannelInfo(int32_t input, int32_t channel, VexaChannelInfo* info) {
    if (input != 0 || channel < 0 || size_t(channel) >= Groups.size()) return 0;
    *info = {};
    info->group = Groups[size_t(channel)];
    return 1;
}

TEST_F(DeviceProbe, ChannelScanFindsTheSecondPair) {
    Config.Write("virtual Any\n rates 44100\n");
    Engine.Vexa_ASIO_ChannelGetInfo = FakeChannelInfo;
    const struct {
        const char* Label;
        std::vector<uint32_t> Groups;
        // The first channel of the second pair, or 0 for none. Groups 0, 0, 1, 1, 2, 2 give 2, the
        // first channel after 0 with a nonzero group; 0, 0, 1 gives 0, because channel 3 is
        // missing.
        uint8_t Second;
    } cases[] = {
        {"stereo", {0, 0}, 0},
        {"pairs by channel / 2", {0, 0, 1, 1, 2, 2}, 2},
        {"exactly four outputs, none flagged", {0, 0, 0, 0}, 2},
        {"five outputs, none flagged", {0, 0, 0, 0, 0}, 0},
        {"three outputs: no channel after the pair's first", {0, 0, 1}, 0},
        {"first flagged channel is 1", {0, 1, 1}, 1},
        {"channel 0 flagged does not count", {1, 0, 0, 0, 0}, 0},
        {"only the first flagged channel", {0, 0, 0, 1, 1, 1}, 3},
        {"no channels", {}, 0},
    };
    const int index = Find("Any");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        Groups = c.Groups;
        DeviceEntry entry;
        ProbeDevice(entry, index, true);
        EXPECT_EQ(entry.SecondPairChannel, c.Second);
        // Removes the pair the first probe may have found, so a nonzero value afterwards could
        // come only from a scan.
        entry.SecondPairChannel = 0;
        ProbeDevice(entry, index, false);
        EXPECT_EQ(entry.SecondPairChannel, 0) << "no scan asked for";
    }
}

TEST_F(DeviceProbe, ConfirmsOnlyThePresentDeviceWithTheStoredFlags) {
    std::string text;
    // Three named devices and twelve fillers put Late at the sixteenth place or later, even
    // without sound hardware.
    for (int n = 0; n < 12; ++n)
        text += "virtual Filler " + std::to_string(n) + "\n";
    Config.Write("virtual Hi\n rates 44100 48000 96000 192000 384000\n channels 4\n"
                 "virtual Mid\n rates 44100 48000 96000\n"
                 "virtual No CD\n rates 48000\n" +
                 text + "virtual Late\n rates 44100\n");
    // After the name come the output pair and the 96, 192 and 384 flags. Flags must agree both
    // ways: Hi offers 384, so a stored 0 there is refused just like a stored rate the device
    // lacks.
    const struct {
        const char* Label;
        SettingsRecord Stored;
        bool Confirmed;
    } cases[] = {
        {"same flags", {"Hi", 2, 1, 1, 1, 50, 1, 1}, true},
        {"without 384 stored: gained one", {"Hi", 2, 1, 1, 0, 50, 1, 1}, false},
        {"same flags, fewer rates", {"Mid", 0, 1, 0, 0, 95, 0, 1}, true},
        {"96 stored, lacks 192", {"Mid", 3, 1, 1, 0, 95, 0, 1}, false},
        {"flags match but no 44.1", {"No CD", 1, 0, 0, 0, 95, 0, 1}, false},
        {"not listed", {"Gone", 1, 0, 0, 0, 95, 0, 1}, false},
        {"beyond the twelfth", {"Late", 1, 0, 0, 0, 95, 0, 1}, false},
        {"name differs in case", {"hi", 2, 1, 1, 1, 50, 1, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        StoredSettings = c.Stored;
        SelectedDevice = {};
        OutputDevice = 0;
        OutputPair = 5; // whatever came before
        EXPECT_EQ(ConfirmStoredDevice(), c.Confirmed);
        if (c.Confirmed) {
            // Looked up in the library's list, since sound hardware may stand before the
            // configured devices.
            const int index = Find(c.Stored.DriverName);
            EXPECT_EQ(SelectedDevice.Name, c.Stored.DriverName);
            EXPECT_EQ(OutputDevice, index);
            EXPECT_EQ(SelectedDevice.DeviceIndex, index);
            EXPECT_EQ(OutputPair, c.Stored.OutputPair) << "the stored pair, with its device";
            const SettingsDevice saved = SelectedSettingsDevice();
            EXPECT_EQ(saved.Rate96k, c.Stored.Rate96k);
            EXPECT_EQ(saved.Rate192k, c.Stored.Rate192k);
            EXPECT_EQ(saved.Rate384k, c.Stored.Rate384k);
            EXPECT_EQ(saved.OutputPair, c.Stored.OutputPair);
        } else {
            EXPECT_EQ(SelectedDevice.Name, "");
            EXPECT_EQ(SelectedDevice.RateFlags, (std::array<uint8_t, 10>{}));
            EXPECT_EQ(OutputDevice, 0);
            EXPECT_EQ(OutputPair, 0) << "no device confirmed: the first pair";
        }
    }
}

} // namespace
