/*
 * Loads small libraries built for these tests through the os layer and checks when a load counts
 * as successful, which entry points are found, and that releasing unloads. An attach function that
 * answers zero must undo the load, but only if it is the library's own and not a dependency's.
 * StillLoaded asks the system's loader directly, so the checks do not rest on the layer under
 * test.
 */
#include "platform/os/library.h"
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string TestLibrary(const char* name) {
    return std::string(TINDOR_LIB_DIR) + name;
}

bool StillLoaded(const std::string& path) {
#ifdef _WIN32
    std::wstring wide(path.begin(), path.end()); // the build's paths are ASCII
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    return GetModuleHandleW(wide.c_str()) != nullptr;
#else
    // RTLD_NOLOAD gives a handle only if the library is loaded already, but that handle counts as
    // a reference; without the dlclose the question itself would keep the library loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
#endif
}

TEST(Library, AttachAnsweringZeroFailsTheLoadAndReleasesTheLibrary) {
    std::string path = TestLibrary("os_attach_refuses.so");
    // Were it loaded beforehand, the check after the refused load would prove nothing.
    ASSERT_FALSE(StillLoaded(path));
    EXPECT_EQ(os::OpenLibrary(path), nullptr);
    EXPECT_FALSE(StillLoaded(path));
}

TEST(Library, AttachIsCalledOnceAtLoadAndEntryPointsAreFound) {
    std::string path = TestLibrary("os_attach_accepts.so");
    os::Library* library = os::OpenLibrary(path);
    ASSERT_NE(library, nullptr);
    auto* count = reinterpret_cast<int (*)()>(os::FindEntryPoint(library, "AttachCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(os::FindEntryPoint(library, "NoSuchEntry"), nullptr);
    os::ReleaseLibrary(library);
    EXPECT_FALSE(StillLoaded(path));
}

TEST(Library, OnlyTheLibrarysOwnAttachAndEntryPointsCount) {
    // The dependency's refusing attach is not this library's: the load succeeds.
    std::string path = TestLibrary("os_no_attach.so");
    os::Library* library = os::OpenLibrary(path);
    ASSERT_NE(library, nullptr);
    auto* entry = reinterpret_cast<int (*)()>(os::FindEntryPoint(library, "DependentEntry"));
    ASSERT_NE(entry, nullptr);
    // DependentEntry adds 1 to what the dependency's RefusedEntry returns, so 8 shows that the
    // dependency is loaded and linked.
    EXPECT_EQ(entry(), 8);
    EXPECT_EQ(os::FindEntryPoint(library, "RefusedEntry"), nullptr); // the dependency's
    os::ReleaseLibrary(library);
}

TEST(Library, APlugInFindsTheEngineAlreadyLoadedByItsSoname) {
    std::string plugin = TestLibrary("os_test_plugin.dll");
#ifndef _WIN32                                   // Windows looks in the plug-in's own folder too
    EXPECT_EQ(os::OpenLibrary(plugin), nullptr); // nowhere to find its engine yet
#endif
    os::Library* engine = os::OpenLibrary(TestLibrary("os_test_engine.dll"));
    ASSERT_NE(engine, nullptr);
    // The same plug-in loads now, because the engine it names is already in the process.
    os::Library* library = os::OpenLibrary(plugin);
    ASSERT_NE(library, nullptr);
    auto* version = reinterpret_cast<int (*)()>(os::FindEntryPoint(library, "PluginEngineVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 0x0204);
    os::ReleaseLibrary(library);
    os::ReleaseLibrary(engine);
}

TEST(Library, MissingOrBrokenFilesDoNotLoad) {
    EXPECT_EQ(os::OpenLibrary(TestLibrary("no_such_library.so")), nullptr);
    // A file that exists but is no library, unlike the missing one above.
    EXPECT_EQ(os::OpenLibrary(std::string(TINDOR_SOURCE_DIR) + "CMakeLists.txt"), nullptr);
    EXPECT_EQ(os::FindEntryPoint(nullptr, "AttachCount"), nullptr);
}

} // namespace
