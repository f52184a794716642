// UTF-8 inside the player, UTF-16 where a file format fixes it.
#pragma once
#include <string>
#include <string_view>

// Invalid input (a lone surrogate, a broken UTF-8 sequence) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
