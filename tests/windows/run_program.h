// Starting one of the build's programs from a Windows test, its standard output and error
// into files, as a shell's redirections would. Paths are UTF-8.
#pragma once

#include <algorithm>
#include <string>
#include <windows.h>

#include "platform/os/windows/support.h"

namespace windows_test {

// A path as one argument of a command line: backslashes, quoted.
inline std::wstring Quoted(const std::string& path) {
    std::wstring wide = os::detail::Wide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return L"\"" + wide + L"\"";
}

// Runs command (its program quoted as above) in folder (empty: this one), writing its output
// to out and its errors to err (the same file when they are the same path); its exit code, or
// -1 when it could not run.
inline int RunProgram(std::wstring command, const std::string& out, const std::string& err,
                      const std::string& folder = "") {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const auto open = [&](const std::string& path) {
        return CreateFileW(os::detail::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE outFile = open(out);
    HANDLE errFile = err == out ? outFile : open(err);
    int status = -1;
    if (outFile != INVALID_HANDLE_VALUE && errFile != INVALID_HANDLE_VALUE) {
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdOutput = outFile;
        start.hStdError = errFile;
        const std::wstring where = os::detail::Wide(folder);
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           folder.empty() ? nullptr : where.c_str(), &start, &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            if (GetExitCodeProcess(process.hProcess, &code)) status = int(code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    if (outFile != INVALID_HANDLE_VALUE) CloseHandle(outFile);
    if (errFile != outFile && errFile != INVALID_HANDLE_VALUE) CloseHandle(errFile);
    return status;
}

} // namespace windows_test
