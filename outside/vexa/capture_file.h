// The file a virtual device captures into, written unbuffered from the device thread so that
// a write error is seen at the block that caused it.
#ifndef VEXA_CAPTURE_FILE_H
#define VEXA_CAPTURE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexa {

class CaptureFile {
  public:
    CaptureFile() = default;
    ~CaptureFile() { Close(); }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Control thread. path is UTF-8; the file is emptied, or appended to when append is set.
    bool Open(const std::string& path, bool append);
    bool IsOpen() const { return handle_ != kClosed; }
    // Device thread: writes all bytes; false on an error.
    bool Write(const uint8_t* data, size_t bytes);
    void Close();

  private:
    static constexpr intptr_t kClosed = -1;
    intptr_t handle_ = kClosed; // a descriptor on Linux, a HANDLE on Windows
};

} // namespace vexa

#endif
