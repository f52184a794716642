// vxaa.dll beside an engine of the wrong version refuses to attach and says why, through the
// host's message box.
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string>

namespace {
std::string Title, Text;
uint32_t Style = 0;
int Boxes = 0;
} // namespace

// The player's GUI runtime exports this; the plug-in finds it in the host.
#ifdef _WIN32
#define HOST_EXPORT extern "C" __declspec(dllexport)
#else
#define HOST_EXPORT extern "C" __attribute__((visibility("default")))
#endif
HOST_EXPORT int32_t PlatformMessageBox(const char* title, const char* text, uint32_t style) {
    Title = title;
    Text = text;
    Style = style;
    ++Boxes;
    return 1;
}

TEST(VxaaAttach, WrongEngineVersionRefusesTheLoadWithTheMessage) {
    std::string dir = TINDOR_LIB_DIR "wrong-engine/";
    // vxaa.dll finds vexo.dll through its $ORIGIN run path: put a copy beside the 2.5 engine.
    std::filesystem::remove(dir + "vxaa.dll");
    std::filesystem::copy_file(TINDOR_LIB_DIR "vxaa.dll", dir + "vxaa.dll");
    void* vxaa = dlopen((dir + "vxaa.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(vxaa, nullptr) << dlerror();
    auto attach = reinterpret_cast<int (*)()>(dlsym(vxaa, "LibraryAttach"));
    ASSERT_NE(attach, nullptr);
    EXPECT_EQ(attach(), 0);
    EXPECT_EQ(Boxes, 1);
    EXPECT_EQ(Title, "VexoALAC");
    EXPECT_EQ(Text, "Incorrect vexo.dll version (2.4 is required)");
    EXPECT_EQ(Style, 0x10u);
    dlclose(vxaa);
}
