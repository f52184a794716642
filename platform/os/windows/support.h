// What the Windows backend's files share: UTF-8 paths to and from the wide-character calls.
// Included only by this backend's sources, after <windows.h>.
#pragma once
#include <string>

namespace os::detail {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* wide, size_t length);
std::string Utf8(const std::wstring& wide);
// Paths this layer hands out use "/", which every call here takes as well as "\".
std::string ForwardSlashes(std::string path);

// The attributes of what path names, a link followed to its target; false when nothing is
// there. Regular is a file on a disk, not a folder or a device.
bool FollowedAttributes(const std::string& path, unsigned long& attributes, bool& regular);

} // namespace os::detail
