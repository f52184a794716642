// File names as sheets written on Windows give them, where letter case does not count.
// Main thread only (they list folders).
#pragma once
#include <string>

// Whether two names are the same without regard to letter case (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters).
bool SameNameIgnoringCase(const std::string& first, const std::string& second);
// The name of folder's first entry, in listing order, that is name without regard to case.
// folder ends with "/". False when there is none or the folder cannot be listed.
bool FindNameIgnoringCase(const std::string& folder, const std::string& name, std::string& found);
// folder + name (separators "/"); where that does not exist, each missing component is looked
// up without regard to case. The plain join when nothing matches.
std::string ResolveSheetFile(const std::string& folder, const std::string& name);
