// The start every tool makes, and its paths offered as one drop.
#pragma once
#include <string>
#include <vector>

// The --lib value as a folder, ending in '/'.
std::string LibraryFolder(std::string dir);
// Without --lib: the installed libraries (libraries/ beside the tool) where they are, else
// the build's library folder.
std::string DefaultLibraryFolder();

// Starts the headless runtime, prints message boxes to standard error and binds the engine
// libraries from libDir; false after saying why, prefixed with the tool's name.
bool StartHeadless(const char* tool, const std::string& libDir);

// Offers the paths, relative ones made absolute, as one drop on the player's window would.
// normalize takes "." and ".." out first.
void OfferAsOneDrop(const std::vector<std::string>& paths, bool normalize);
