// vxaa.dll loaded by file name beside vexo.dll, as the player loads it: its imports, names
// and version record, and every one- and two-channel fixture through the engine's stereo
// float stream, compared with ffmpeg's decode.
#include "outside/include/vexo.h"
#include "tests/alac/test_engine.h"
#include "tests/alac/test_support.h"
#include "tests/outside/vexo/slow_http_server.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace alactest;

namespace {

#ifdef _WIN32
// The loaded image's own tables: the names it imports from one DLL, the name it gives itself.
const IMAGE_DATA_DIRECTORY& Directory(void* module, int entry) {
    // A module handle on Windows is the address the image is mapped at, so the offsets stored in
    // its headers are added to base. e_lfanew leads from the DOS header to the NT headers, which
    // hold the directory.
    auto* base = static_cast<const uint8_t*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[entry];
}

std::set<std::string> ImportsFrom(void* module, const char* from) {
    auto* base = static_cast<const uint8_t*>(module);
    std::set<std::string> names;
    auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
        base + Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
    // The descriptor array carries no count; an entry whose Name is 0 ends it.
    for (; d->Name != 0; ++d) {
        // DLL names are compared without regard to case, as Windows itself treats them.
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), from) != 0) continue;
        // The loader overwrites the FirstThunk table with function addresses, so in a loaded image
        // only the OriginalFirstThunk table still leads to the names.
        auto* t = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + d->OriginalFirstThunk);
        // An import by ordinal has no name to read. It enters the set as a marker instead, which
        // makes a comparison with the expected names fail rather than pass unnoticed.
        for (; t->u1.AddressOfData != 0; ++t)
            names.insert(
                IMAGE_SNAP_BY_ORDINAL64(t->u1.Ordinal)
                    ? "(by ordinal)"
                    : reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData)
                          ->Name);
    }
    return names;
}

std::string ExportedName(void* module) {
    auto* base = static_cast<const uint8_t*>(module);
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        base + Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    // This is the name stored in the image's export directory, which does not follow the file
    // name: vxaa.dll calls itself vexoalac.dll.
    return reinterpret_cast<const char*>(base + exports->Name);
}
#else
// Returns what the command writes to standard output. The exit status is dropped, so a command
// that fails shows up as empty or partial text, which the callers' searches then miss.
std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[512];
        // A line longer than the buffer arrives in several pieces, and appending them restores it.
        while (fgets(line, sizeof line, p))
            out += line;
        pclose(p);
    }
    return out;
}

std::set<std::string> Symbols(const std::string& options, const std::string& library) {
    // The directory and the file name are joined directly, so TINDOR_LIB_DIR has to end with a
    // separator.
    std::istringstream in(RunCommand("nm -D " + options + " --format=just-symbols '" +
                                     std::string(TINDOR_LIB_DIR) + library + "'"));
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);)
        names.insert(line.substr(0, line.find('@')));
    return names;
}
#endif

// Loads the engine and the plug-in and looks up their functions by name, as a program without
// import libraries would. A name that is not found stays null, so tests assert on the pointers
// they need. Nothing unloads the libraries again.
struct Plugin {
    void* vexo = nullptr;
    void* vxaa = nullptr;
    decltype(&Vexo_ALAC_StreamCreateFile) CreateFile = nullptr;
    decltype(&Vexoplugin) Query = nullptr;
    decltype(&Vexo_ErrorGetCode) ErrorGetCode = nullptr;
    decltype(&Vexo_ChannelGetData) GetData = nullptr;
    decltype(&Vexo_ChannelGetLength) GetLength = nullptr;
    decltype(&Vexo_ChannelSetPosition) SetPosition = nullptr;
    decltype(&Vexo_StreamFree) Free = nullptr;
    decltype(&Vexo_ALAC_StreamCreateURL) CreateURL = nullptr;
    decltype(&Vexo_ChannelGetInfo) GetInfo = nullptr;
    decltype(&Vexo_ChannelGetAttribute) GetAttribute = nullptr;
    int attach = -1;

    Plugin() {
        // The engine goes first, with its symbols made global, so that the plug-in's imports can
        // bind to this copy. The tests must read streams and error codes from the same copy the
        // plug-in works with.
        vexo = dlopen(TINDOR_LIB_DIR "vexo.dll", RTLD_NOW | RTLD_GLOBAL);
        vxaa = dlopen(TINDOR_LIB_DIR "vxaa.dll", RTLD_NOW);
        // The function pointers stay null and attach stays -1, which the load test reports with
        // the loader's message.
        if (!vexo || !vxaa) return;
        // The platform's loader calls the attach function right after loading.
        auto* attachFunction = reinterpret_cast<int (*)()>(dlsym(vxaa, "LibraryAttach"));
        // If the function is missing, attach keeps -1, which differs from the 1 that the load test
        // expects.
        if (attachFunction) attach = attachFunction();
        // The creating functions and the query come from the plug-in. Reading, length, position,
        // errors and freeing come from the engine, so a plug-in stream is exercised through the
        // engine's own calls.
        CreateFile =
            reinterpret_cast<decltype(CreateFile)>(dlsym(vxaa, "Vexo_ALAC_StreamCreateFile"));
        Query = reinterpret_cast<decltype(Query)>(dlsym(vxaa, "Vexoplugin"));
        ErrorGetCode = reinterpret_cast<decltype(ErrorGetCode)>(dlsym(vexo, "Vexo_ErrorGetCode"));
        GetData = reinterpret_cast<decltype(GetData)>(dlsym(vexo, "Vexo_ChannelGetData"));
        GetLength = reinterpret_cast<decltype(GetLength)>(dlsym(vexo, "Vexo_ChannelGetLength"));
        SetPosition =
            reinterpret_cast<decltype(SetPosition)>(dlsym(vexo, "Vexo_ChannelSetPosition"));
        Free = reinterpret_cast<decltype(Free)>(dlsym(vexo, "Vexo_StreamFree"));
        CreateURL = reinterpret_cast<decltype(CreateURL)>(dlsym(vxaa, "Vexo_ALAC_StreamCreateURL"));
        GetInfo = reinterpret_cast<decltype(GetInfo)>(dlsym(vexo, "Vexo_ChannelGetInfo"));
        GetAttribute =
            reinterpret_cast<decltype(GetAttribute)>(dlsym(vexo, "Vexo_ChannelGetAttribute"));
    }

    VexoStream Open(const std::string& path, uint32_t flags = 0x80200110) const {
        // Each byte of the path becomes one UTF-16 unit, which is correct for ASCII paths only.
        std::u16string wide(path.begin(), path.end());
        return CreateFile(0, wide.c_str(), 0, 0, flags);
    }

    // Collects the stream from its current position to its end, so after SetPosition it returns
    // only the rest.
    std::vector<float> ReadAll(VexoStream h, uint32_t chunk = 1 << 16) const {
        std::vector<uint8_t> out, buffer(chunk);
        for (;;) {
            int32_t got = GetData(h, buffer.data(), chunk);
            // Covers both the end of the stream and a negative error result, so an error shows up
            // as missing samples.
            if (got <= 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
            // A block shorter than requested counts as the end, after its bytes have been kept. A
            // stream that returned a short block early would therefore give a result that is too
            // short.
            if (uint32_t(got) < chunk) break;
        }
        return As<float>(out);
    }
};

const Plugin& Loaded() {
    // Loaded on first use and then shared by the tests, so the engine's error code also carries
    // over from one test to the next.
    static Plugin p;
    return p;
}

// Brings a reference decode into the form of the stereo stream: mono {a, b} becomes {a, a, b, b}.
// It is meant for one or two channels; six interleaved channels would be doubled sample by sample,
// not mixed.
std::vector<float> Stereo(const std::vector<float>& ref, uint32_t channels) {
    if (channels == 2) return ref;
    std::vector<float> out;
    for (float v : ref)
        out.insert(out.end(), {v, v});
    return out;
}

} // namespace

TEST(VxaaLibrary, LoadsAttachesAndExports) {
    const Plugin& p = Loaded();
    ASSERT_NE(p.vexo, nullptr) << dlerror();
    ASSERT_NE(p.vxaa, nullptr) << dlerror();
    EXPECT_EQ(p.attach, 1);
    ASSERT_NE(p.CreateFile, nullptr);
    ASSERT_NE(p.Query, nullptr);
    for (const char* name : {"Vexo_ALAC_StreamCreateURL", "Vexo_ALAC_StreamCreateFileUser"})
        EXPECT_NE(dlsym(p.vxaa, name), nullptr) << name;
    const auto* info = static_cast<const VexoPluginInfo*>(p.Query(0));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version, 0x02040000u);
    EXPECT_EQ(info->formats[0].ctype, 0x10E00u);
    // Face 1 gives a creator without being handed one, since the exported query takes the face
    // alone. Face 2 does not exist.
    EXPECT_NE(p.Query(1), nullptr);
    EXPECT_EQ(p.Query(2), nullptr);
}

#ifdef _WIN32
TEST(VxaaLibrary, ImportsExactlyTheVersionAndTheServiceTableFromTheEngine) {
    const Plugin& p = Loaded();
    ASSERT_NE(p.vxaa, nullptr) << dlerror();
    // The sets must be equal: an additional engine import fails just as a missing one does. Other
    // engine services therefore have to be reached through the table exported as "_".
    EXPECT_EQ(ImportsFrom(p.vxaa, "vexo.dll"), (std::set<std::string>{"Vexo_GetVersion", "_"}));
    EXPECT_EQ(ExportedName(p.vxaa), "vexoalac.dll");
}

// What the file's properties show: the fixed numbers and the string table's texts.
TEST(VxaaLibrary, CarriesItsVersionResource) {
    const wchar_t* path = L"" TINDOR_LIB_DIR "vxaa.dll";
    DWORD ignored = 0;
    // The size is 0 when the file has no version resource, which leaves the vector empty and ends
    // the test before it is queried.
    std::vector<uint8_t> info(GetFileVersionInfoSizeW(path, &ignored));
    ASSERT_FALSE(info.empty()) << "no version resource";
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, DWORD(info.size()), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root block holds the fixed numbers. VerQueryValueW returns pointers into info, so the
    // buffer has to outlive them.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each half of this value is one part of the version: 0x0002 and 0x0000 give 2.0, and the LS
    // value adds .0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
    // Looks up one text in the block for US English (0409) in Unicode (04B0). An absent text comes
    // back as "(none)", so the comparison fails instead of reading through a null pointer.
    const auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
            return std::wstring(L"(none)");
        return std::wstring(value);
    };
    EXPECT_TRUE(text(L"FileVersion") == L"2.0.0");
    EXPECT_TRUE(text(L"ProductVersion") == L"2.0.0.0");
    EXPECT_TRUE(text(L"OriginalFilename") == L"vxaa.dll");
    EXPECT_TRUE(text(L"InternalName") == L"vexoalac.dll");
}
#else
TEST(VxaaLibrary, ImportsExactlyTheVersionAndTheServiceTableFromTheEngine) {
    std::set<std::string> engine = Symbols("--defined-only", "vexo.dll");
    std::set<std::string> imported;
    // Undefined symbols of the plug-in also include those of the system libraries. Keeping only
    // the names that the engine defines leaves the imports that the engine satisfies.
    for (const std::string& s : Symbols("--undefined-only", "vxaa.dll"))
        if (engine.count(s)) imported.insert(s);
    EXPECT_EQ(imported, (std::set<std::string>{"Vexo_GetVersion", "_"}));
    std::string dynamic = RunCommand("readelf -d '" TINDOR_LIB_DIR "vxaa.dll'");
    EXPECT_NE(dynamic.find("Library soname: [vexoalac.dll]"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("Shared library: [vexo.dll]"), std::string::npos);
    // $ORIGIN in the library's search path stands for the directory it lies in, which lets the
    // loader find vexo.dll beside it wherever the two are installed.
    EXPECT_NE(dynamic.find("[$ORIGIN]"), std::string::npos);
    // An ELF file has no version resource, so the version texts are read from a section of their
    // own.
    std::string version = RunCommand("readelf -p .vxaa.version '" TINDOR_LIB_DIR "vxaa.dll'");
    EXPECT_NE(version.find("FileVersion=2.0.0.0"), std::string::npos) << version;
    EXPECT_NE(version.find("ProductVersion=2.0.0.0"), std::string::npos);
    EXPECT_NE(version.find("FileVersionString=2.0.0"), std::string::npos);
}
#endif

TEST(VxaaLibrary, FixturesGiveFfmpegsDecodeInTheStereoStream) {
    const Plugin& p = Loaded();
    ASSERT_NE(p.CreateFile, nullptr);
    struct {
        const char* name;
        uint32_t channels;
    } fixtures[] = {{"mono16_44k", 1},
                    {"stereo16_44k", 2},
                    {"stereo16_44k_faststart", 2},
                    {"stereo16_level0", 2},
                    {"stereo16_level2", 2},
                    {"mono24_48k", 1},
                    {"stereo24_88k", 2},
                    {"stereo24_96k", 2},
                    {"stereo24_192k_faststart", 2},
                    {"silence16", 2},
                    {"noise16", 2},
                    {"noise24", 2},
                    {"single_frame", 2},
                    {"single_short_packet", 2},
                    {"two_packets_short_last", 2}};
    for (auto& f : fixtures) {
        // The .f32 files hold raw interleaved floats. Mono references are doubled here, so expect
        // is in stereo for every entry of the table.
        std::vector<float> expect =
            Stereo(As<float>(ReadFile(FixturePath(std::string(f.name) + ".f32"))), f.channels);
        VexoStream h = p.Open(FixturePath(std::string(f.name) + ".m4a"));
        ASSERT_NE(h, 0u) << f.name << " error " << p.ErrorGetCode();
        EXPECT_EQ(p.ErrorGetCode(), 0);
        // Length is in bytes, 4 for each float. For a mono file this is already the doubled size,
        // 8 bytes a frame.
        EXPECT_EQ(p.GetLength(h, 0), expect.size() * 4) << f.name;
        std::vector<float> got = p.ReadAll(h);
        EXPECT_TRUE(got == expect) << f.name;
        p.Free(h);
    }
    // Other channel counts: the length is still the file's frames times 8.
    for (auto [name, channels] : {std::pair{"surround6_16", 6u}, std::pair{"surround8_24", 8u}}) {
        // Bytes / 4 gives samples, and / channels gives frames. With six channels a reference
        // frame takes 24 bytes, but the stereo float stream reports 8 for it.
        size_t frames = ReadFile(FixturePath(std::string(name) + ".f32")).size() / 4 / channels;
        VexoStream h = p.Open(FixturePath(std::string(name) + ".m4a"));
        ASSERT_NE(h, 0u) << name;
        EXPECT_EQ(p.GetLength(h, 0), frames * 8) << name;
        p.Free(h);
    }
}

namespace {

// A user source that does not know its length: its length procedure answers 0.
struct UnknownLength {
    std::vector<uint8_t> data;
    size_t position = 0;
};
uint64_t NoLength(void*) {
    // Tells the engine nothing about the size, so a reader that took 0 as the real length would
    // find no data at all.
    return 0;
}
uint32_t ReadUnknown(void* buffer, uint32_t length, void* user) {
    auto& u = *static_cast<UnknownLength*>(user);
    // The position never exceeds the data size, because SeekUnknown refuses to pass it, so this
    // subtraction cannot wrap. At the end n is 0, which is how the caller learns that the data is
    // over.
    size_t n = std::min<size_t>(length, u.data.size() - u.position);
    memcpy(buffer, u.data.data() + u.position, n);
    u.position += n;
    return uint32_t(n);
}
int32_t SeekUnknown(uint64_t offset, void* user) {
    auto& u = *static_cast<UnknownLength*>(user);
    // Seeking exactly to the end is allowed; beyond it the call fails and leaves the position as
    // it was.
    if (offset > u.data.size()) return 0;
    u.position = size_t(offset);
    return 1;
}

} // namespace

// Packets of a source of unknown length are read as far as the data goes, and it can be
// positioned as a file can.
TEST(VxaaLibrary, UserSourceOfUnknownLengthPlays) {
    const Plugin& p = Loaded();
    auto create = reinterpret_cast<decltype(&Vexo_ALAC_StreamCreateFileUser)>(
        dlsym(p.vxaa, "Vexo_ALAC_StreamCreateFileUser"));
    ASSERT_NE(create, nullptr);
    const VexoFileProcs procs{nullptr, NoLength, ReadUnknown, SeekUnknown};
    for (const char* name : {"stereo16_44k", "stereo24_96k"}) {
        // The stream calls back into this object while it lives, so the stream is freed at the end
        // of the iteration, before source goes out of scope.
        UnknownLength source{ReadFile(FixturePath(std::string(name) + ".m4a"))};
        std::vector<float> expect = As<float>(ReadFile(FixturePath(std::string(name) + ".f32")));
        VexoStream h = create(0, 0x200110, &procs, &source);
        ASSERT_NE(h, 0u) << name << " error " << p.ErrorGetCode();
        // The source gave no length, yet the stream's length is exact, so it has to come from the
        // file's own tables.
        EXPECT_EQ(p.GetLength(h, 0), expect.size() * 4) << name;
        std::vector<float> got = p.ReadAll(h);
        EXPECT_TRUE(got == expect) << name;
        const uint64_t start = 10000;
        // The stream has just been read to its end, so this also checks going back. Positions are
        // in bytes: frame 10000 is byte 80000, and it is float 20000 of the reference.
        ASSERT_TRUE(p.SetPosition(h, start * 8, 0)) << name;
        std::vector<float> rest = p.ReadAll(h);
        // The sizes are compared first, because std::equal takes its length from rest alone and
        // could otherwise run past the end of expect.
        EXPECT_TRUE(rest.size() == expect.size() - start * 2 &&
                    std::equal(rest.begin(), rest.end(), expect.begin() + start * 2))
            << name;
        p.Free(h);
    }
}

TEST(VxaaLibrary, CueRangeInsideTheFileIsFrameExact) {
    const Plugin& p = Loaded();
    ASSERT_NE(p.CreateFile, nullptr);
    std::vector<float> whole = As<float>(ReadFile(FixturePath("stereo16_44k.f32")));
    VexoStream h = p.Open(FixturePath("stereo16_44k.m4a"));
    ASSERT_NE(h, 0u);
    // Frame 10000 lies inside the third packet; read 20000 frames from there.
    const uint64_t start = 10000, frames = 20000;
    // With 4096 frames a packet, the third packet begins at frame 8192, so 1808 decoded frames
    // have to be dropped before the first one is delivered.
    ASSERT_TRUE(p.SetPosition(h, start * 8, 0));
    std::vector<uint8_t> buffer(frames * 8);
    // One request for 160000 bytes spans several packets and must be filled completely.
    ASSERT_EQ(p.GetData(h, buffer.data(), uint32_t(buffer.size())), int32_t(buffer.size()));
    std::vector<float> got = As<float>(buffer);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + start * 2));
    p.Free(h);
}

TEST(VxaaLibrary, RefusedFilesReportTheEngineError) {
    const Plugin& p = Loaded();
    ASSERT_NE(p.CreateFile, nullptr);
    std::string notMp4 = TempPath("not-mp4.m4a");
    ASSERT_TRUE(WriteBytes(notMp4, std::vector<uint8_t>(100, 'x')));
    EXPECT_EQ(p.Open(notMp4), 0u);
    EXPECT_EQ(p.ErrorGetCode(), 41);
    EXPECT_NE(p.Open(FixturePath("mono16_44k.m4a")), 0u);
    // A successful open sets the code back to 0, so the 41 from the refused file does not linger.
    EXPECT_EQ(p.ErrorGetCode(), 0);
}

// Face 1 of the plug-in query creates a stream on a source the engine opened itself, and
// leaves a refused source to the engine.
TEST(VxaaLibrary, CreatorForEngineOpenedSources) {
    const Plugin& p = Loaded();
    ASSERT_NE(p.Query, nullptr);
    // The query returns a pointer to const, and reinterpret_cast cannot remove const, hence the
    // two casts.
    auto create =
        reinterpret_cast<VexoStream (*)(VexoSource, uint32_t)>(const_cast<void*>(p.Query(1)));
    // The engine exports its service table under the name "_", the same symbol that the plug-in
    // imports.
    const auto* services = static_cast<const VexoServices*>(dlsym(p.vexo, "_"));
    ASSERT_NE(services, nullptr);
    std::string path = FixturePath("stereo16_44k.m4a");
    VexoSource source = services->OpenSourceFile(0, path.c_str(), 0, 0, 0x200110, 0);
    ASSERT_NE(source, nullptr);
    // On success the source belongs to the stream: the test frees only the stream. After the
    // refusal below ownership has not moved, and the caller has to close the source.
    VexoStream h = create(source, 0x200110);
    ASSERT_NE(h, 0u);
    std::vector<float> expect = As<float>(ReadFile(FixturePath("stereo16_44k.f32")));
    EXPECT_TRUE(p.ReadAll(h) == expect);
    p.Free(h);
    std::string notMp4 = TempPath("not-mp4-either.m4a");
    ASSERT_TRUE(WriteBytes(notMp4, std::vector<uint8_t>(64, 'y')));
    source = services->OpenSourceFile(0, notMp4.c_str(), 0, 0, 0x200110, 0);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(create(source, 0x200110), 0u);
    EXPECT_EQ(p.ErrorGetCode(), 41);
    services->CloseSource(source); // still the caller's
}

namespace {

// The user pointer leads to the test's counter. It is atomic because the test reads it from
// another thread, and it must exist until the download has ended.
void CountDownloaded(const void*, uint32_t length, void* user) {
    *static_cast<std::atomic<uint64_t>*>(user) += length; // on the engine's download thread
}

} // namespace

// A download through the engine from a web server on the loopback address that sends the
// file in small pieces: the stream waits for packets still on their way and ends only after
// the last. Media data before the movie cannot be played from a download (6000).
TEST(VxaaLibrary, UrlStreamsFollowTheDownload) {
    const Plugin& p = Loaded();
    ASSERT_NE(p.CreateURL, nullptr);
    std::vector<uint8_t> file = ReadFile(FixturePath("stereo16_44k_faststart.m4a"));
    std::vector<float> expect = As<float>(ReadFile(FixturePath("stereo16_44k_faststart.f32")));
    ASSERT_FALSE(file.empty());
    SlowHttpServer server(file, 2048, 1);
    std::atomic<uint64_t> downloaded{0};
    VexoStream h = p.CreateURL(server.Url().c_str(), 0, 0x200110, CountDownloaded, &downloaded);
    ASSERT_NE(h, 0u) << p.ErrorGetCode();
    EXPECT_EQ(p.ErrorGetCode(), 0);
    EXPECT_EQ(p.GetLength(h, 0), expect.size() * 4);
    VexoChannelInfo info{};
    EXPECT_EQ(p.GetInfo(h, &info), 1);
    EXPECT_EQ(info.ctype, 0x10E00u);
    // The stream delivers floats, but the information still reports the 16 bits of the file's
    // samples.
    EXPECT_EQ(info.origres, 16u);
    float rate = 0;
    EXPECT_EQ(p.GetAttribute(h, VEXO_ATTRIB_BITRATE, &rate), 1);
    EXPECT_GT(rate, 0.0f);
    // Small requests run into data that has not arrived yet. Since a short block ends ReadAll, the
    // comparison holds only if the stream waits until each block is full.
    EXPECT_TRUE(p.ReadAll(h, 4096) == expect);
    p.Free(h); // ends the download's thread
    // Read only after the stream is freed: once the download thread has ended, the count can no
    // longer change.
    EXPECT_EQ(downloaded.load(), file.size());

    // The same kind of file plays from disk in the fixture test above. Here it is refused because
    // the movie, which describes the packets, comes after the media data.
    std::vector<uint8_t> late = ReadFile(FixturePath("stereo16_44k.m4a"));
    SlowHttpServer lateServer(late, 65536, 0);
    EXPECT_EQ(p.CreateURL(lateServer.Url().c_str(), 0, 0x200110, nullptr, nullptr), 0u);
    EXPECT_EQ(p.ErrorGetCode(), VEXO_ERROR_MP4_MDAT_FIRST);
}
