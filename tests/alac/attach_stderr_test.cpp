// vxaa.dll beside an engine of the wrong version, in a host without a message box: the
// refusal's text goes to standard error.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

TEST(VxaaAttach, WithoutAHostMessageBoxTheTextGoesToStandardError) {
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "PlatformMessageBox"), nullptr);
    std::string dir = TINDOR_LIB_DIR "wrong-engine/";
    std::string copy = "cp '" TINDOR_LIB_DIR "vxaa.dll' '" + dir + "vxaa-stderr.dll'";
    ASSERT_EQ(system(copy.c_str()), 0);
    void* vxaa = dlopen((dir + "vxaa-stderr.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(vxaa, nullptr) << dlerror();
    auto attach = reinterpret_cast<int (*)()>(dlsym(vxaa, "LibraryAttach"));
    ASSERT_NE(attach, nullptr);

    char path[] = "/tmp/vxaa-attach-XXXXXX";
    int capture = mkstemp(path);
    ASSERT_GE(capture, 0);
    fflush(stderr);
    int saved = dup(2);
    dup2(capture, 2);
    int result = attach();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    char text[256] = {};
    ssize_t n = pread(capture, text, sizeof text - 1, 0);
    close(capture);
    unlink(path);
    dlclose(vxaa);

    EXPECT_EQ(result, 0);
    ASSERT_GT(n, 0);
    std::string said(text);
    EXPECT_NE(said.find("VexoALAC"), std::string::npos) << said;
    EXPECT_NE(said.find("Incorrect vexo.dll version (2.4 is required)"), std::string::npos) << said;
}
