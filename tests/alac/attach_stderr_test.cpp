// vxaa.dll beside an engine of the wrong version, in a host without a message box: the
// refusal's text goes to standard error.
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

namespace {

// A new empty file to capture into, open for reading and writing; its name in `path`.
int CreateCaptureFile(std::string& path) {
#ifdef _WIN32
    path = TINDOR_LIB_DIR "wrong-engine/stderr-" + std::to_string(getpid());
    return _open(path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    char name[] = "/tmp/vxaa-attach-XXXXXX";
    int fd = mkstemp(name);
    path = name;
    return fd;
#endif
}

} // namespace

TEST(VxaaAttach, WithoutAHostMessageBoxTheTextGoesToStandardError) {
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "PlatformMessageBox"), nullptr);
    std::string dir = TINDOR_LIB_DIR "wrong-engine/";
    std::filesystem::remove(dir + "vxaa-stderr.dll");
    std::filesystem::copy_file(TINDOR_LIB_DIR "vxaa.dll", dir + "vxaa-stderr.dll");
    void* vxaa = dlopen((dir + "vxaa-stderr.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(vxaa, nullptr) << dlerror();
    auto attach = reinterpret_cast<int (*)()>(dlsym(vxaa, "LibraryAttach"));
    ASSERT_NE(attach, nullptr);

    std::string path;
    int capture = CreateCaptureFile(path);
    ASSERT_GE(capture, 0);
    fflush(stderr);
    int saved = dup(2);
    dup2(capture, 2);
    int result = attach();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    char text[256] = {};
    lseek(capture, 0, SEEK_SET);
    int n = int(read(capture, text, sizeof text - 1));
    close(capture);
    unlink(path.c_str());
    dlclose(vxaa);

    EXPECT_EQ(result, 0);
    ASSERT_GT(n, 0);
    std::string said(text);
    EXPECT_NE(said.find("VexoALAC"), std::string::npos) << said;
    EXPECT_NE(said.find("Incorrect vexo.dll version (2.4 is required)"), std::string::npos) << said;
}
