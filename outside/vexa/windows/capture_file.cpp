/*
 * Writes bytes to a file through a Win32 handle stored as an integer in handle_, with kClosed
 * marking that none is held. Open drops an earlier file first, and Close may be repeated.
 */
#include "outside/vexa/capture_file.h"

#include "outside/vexa/windows/text.h"

#include <windows.h>

namespace vexa {

bool CaptureFile::Open(const std::string& path, bool append) {
    Close();
    const std::wstring wide = WideFromUtf8(path);
    // With append access alone, writes land at the end of the file; otherwise existing content is
    // discarded. Other programs may read meanwhile.
    HANDLE h =
        CreateFileW(wide.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

bool CaptureFile::Write(const uint8_t* data, size_t bytes) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    while (bytes > 0) {
        // WriteFile takes a 32-bit count, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(bytes < 0x40000000 ? bytes : 0x40000000);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        bytes -= written;
    }
    return true;
}

void CaptureFile::Close() {
    if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kClosed;
}

} // namespace vexa
