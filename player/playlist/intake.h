// The ways files enter the playlist: the open dialog, drops, a dropped folder. Main thread.
#pragma once
#include <string>

// ASCII letters upper-cased, as extensions are compared.
std::string UpperCase(std::string text);
// "WAV", "CUE", "FLAC", "AIF", "AIFF", "M4A", compared with the upper-cased extension.
bool ExtensionAccepted(const std::string& extension);
// The characters after the path's last dot; empty when a space or a separator follows it,
// or when the dot leads the last path component.
std::string PathExtension(const std::string& path);

void AskForAudioFiles(bool playbackActive);
// One drop: the paths joined by line feeds.
void TakeDroppedItems(const std::string& items, bool playbackActive);
// folder ends with "/".
void ScanFolder(const std::string& folder, bool playbackActive);
