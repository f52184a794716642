// Texts on one line, as tools/playlist/README.md documents them.
#pragma once
#include <string>

// TAB, LF, CR and backslash escaped; bytes that are not valid UTF-8 as \xHH.
std::string Escaped(const std::string& text);
