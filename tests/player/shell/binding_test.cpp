// The binding table against the entry points the player calls, and binding the libraries
// this tree builds.
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "player/engine/entry_points.h"
#include "player/shell/binding.h"

namespace {

// One library and the functions looked up in it; the order of the names is part of what is tested.
struct LibraryEntries {
    const char* Library;
    std::vector<std::string> Names; // in resolution order
};

// Flattened row by row, this gives 17 + 19 + 1 + 1 = 38 pairs, in the order the binding table must
// have. Moving a name or a library here changes the expectation, even if the set of names stays
// the same.
const LibraryEntries Expected[] = {
    {"vexo.dll",
     {"Vexo_ChannelGetData", "Vexo_StreamCreateFile", "Vexo_ChannelGetLength",
      "Vexo_ChannelGetPosition", "Vexo_ErrorGetCode", "Vexo_Init", "Vexo_Free", "Vexo_StreamFree",
      "Vexo_SetDevice", "Vexo_SetConfig", "Vexo_ChannelBytes2Seconds", "Vexo_ChannelGetAttribute",
      "Vexo_ChannelSetPosition", "Vexo_ChannelSetDevice", "Vexo_ChannelStop",
      "Vexo_StreamGetFilePosition", "Vexo_ChannelUpdate"}},
    {"vexa.dll",
     {"Vexa_ASIO_GetDeviceInfo", "Vexa_ASIO_Init", "Vexa_ASIO_Free", "Vexa_ASIO_CheckRate",
      "Vexa_ASIO_SetRate", "Vexa_ASIO_Start", "Vexa_ASIO_Stop", "Vexa_ASIO_SetUnicode",
      "Vexa_ASIO_IsStarted", "Vexa_ASIO_ChannelReset", "Vexa_ASIO_ChannelEnable",
      "Vexa_ASIO_ChannelJoin", "Vexa_ASIO_ChannelPause", "Vexa_ASIO_ChannelSetFormat",
      "Vexa_ASIO_ChannelSetVolume", "Vexa_ASIO_ChannelGetInfo", "Vexa_ASIO_GetVersion",
      "Vexa_ASIO_ErrorGetCode", "Vexa_ASIO_ControlPanel"}},
    {"vexu.dll", {"Vexo_FLAC_StreamCreateFile"}},
    {"vxaa.dll", {"Vexo_ALAC_StreamCreateFile"}},
};

// The slots of Engine, as addresses.
std::vector<void*> Slots() {
    // Treats the structure as a plain run of pointers, which holds only while its members are
    // pointer-sized entry points. The result is a snapshot, so it has to be taken after binding.
    std::vector<void*> slots(sizeof(EngineEntryPoints) / sizeof(void*));
    std::memcpy(slots.data(), &Engine, sizeof(EngineEntryPoints));
    return slots;
}

TEST(BindingTable, NamesEveryEntryPointByLibraryInOrderAndFillsEverySlot) {
    std::vector<std::pair<std::string, std::string>> expected, named;
    for (const LibraryEntries& library : Expected) {
        for (const std::string& name : library.Names)
            expected.emplace_back(library.Library, name);
    }
    // A set drops repeated addresses: if two of the 38 names wrote the same slot, it would hold 37
    // and the size check below would fail.
    std::set<void*> storage;
    for (int i = 0; i < EntryPointCount; ++i) {
        named.emplace_back(EntryPointNames[i].Library, EntryPointNames[i].Name);
        storage.insert(EntryPointNames[i].Storage);
    }
    EXPECT_EQ(named, expected);
    // Each name writes its own slot, and no slot of the table is left without a name.
    EXPECT_EQ(storage.size(), size_t(EntryPointCount));
    // Distinct addresses alone would not reveal a member that no name fills. With 8-byte pointers,
    // 38 names require a structure of exactly 304 bytes.
    EXPECT_EQ(sizeof(EngineEntryPoints), EntryPointCount * sizeof(void*));
}

TEST(BindingTable, BindsTheLibrariesOfThisTree) {
    BindingFailure failure{"", "none"};
    // Fatal on failure, because the slot check below means nothing unless binding succeeded; the
    // failure's own title and text go into the test's message.
    ASSERT_TRUE(BindLibrariesFrom(TINDOR_LIB_DIR, failure))
        << failure.Title << ": " << failure.Text;
    for (void* slot : Slots())
        EXPECT_NE(slot, nullptr);
}

TEST(BindingTable, NoFolderLoadsNothing) {
    BindingFailure failure{"", ""};
    EXPECT_FALSE(BindLibrariesFrom("", failure));
    // Compares the characters, not the addresses of the two strings.
    EXPECT_STREQ(failure.Title, "QV");
    // The text names vexo.dll because that library leads the resolution order, so the attempt
    // stops at the first one.
    EXPECT_EQ(failure.Text, "Error open vexo.dll");
}

} // namespace
