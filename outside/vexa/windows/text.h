// UTF-8 and the UTF-16 of Windows' wide calls.
#ifndef VEXA_WINDOWS_TEXT_H
#define VEXA_WINDOWS_TEXT_H

#include <string>

namespace vexa {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text);

} // namespace vexa

#endif
