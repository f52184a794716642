// Where the configuration file lives on Windows: the Linux rule with the local application-data
// folder in place of the configuration folder.
#include "outside/vexa/config.h"

#include "outside/vexa/windows/text.h"

#include <windows.h>

#include <shlobj.h>

namespace vexa {

namespace {

// The variable of the process (not a copy of the C runtime's), as UTF-8; empty when unset.
std::string Environment(const wchar_t* name) {
    wchar_t small[1];
    const DWORD n = GetEnvironmentVariableW(name, small, 1);
    if (n <= 1) return {};
    std::wstring value(n, L'\0');
    if (GetEnvironmentVariableW(name, value.data(), n) != n - 1) return {};
    return Utf8FromWide(value.c_str());
}

std::string LocalAppData() {
    // %LOCALAPPDATA% first, as $XDG_CONFIG_HOME on Linux: the shell sets it to the folder, and
    // a test can move it.
    if (std::string env = Environment(L"LOCALAPPDATA"); !env.empty()) return env;
    wchar_t* path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path) == S_OK)
        folder = Utf8FromWide(path);
    CoTaskMemFree(path);
    return folder;
}

} // namespace

std::string DriversConfigPath() {
    if (std::string p = Environment(L"VEXA_DRIVERS"); !p.empty()) return p;
    const std::string folder = LocalAppData();
    if (folder.empty()) return {};
    return folder + "\\Quorvane\\drivers.conf";
}

} // namespace vexa
