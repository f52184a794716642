#include "tests/alac/test_support.h"
#include "tests/alac/test_engine.h"
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alactest {

std::string FixturePath(const std::string& name) {
    return std::string(TINDOR_FIXTURE_DIR) + "alac/" + name;
}

std::string TempPath(const std::string& name) {
    static std::string dir = [] {
        std::string d = std::string(TINDOR_FIXTURE_DIR) + "alac-tmp-" + std::to_string(getpid());
        mkdir(TINDOR_FIXTURE_DIR, 0755);
        mkdir(d.c_str(), 0755);
        return d + "/";
    }();
    return dir + name;
}

std::vector<uint8_t> FfmpegDecode(const std::string& path, const std::string& format) {
    std::string out = path + "." + format;
    std::string cmd = "ffmpeg -hide_banner -loglevel quiet -nostdin -y -i '" + path + "' -f " +
                      format + " '" + out + "'";
    if (system(cmd.c_str()) != 0) return {};
    return ReadFile(out);
}

} // namespace alactest
