// The cover panel and the search for a track's cover picture. Main thread only.
#pragma once
#include <string>

// The picture beside the track (or in its "Art" folder), empty when none.
std::string FindCoverPicture(const std::string& path);
// Loads the picture and, with the cover view on, shows it stretched to 220 x 220.
void PaintCover(const std::string& path);
// The panel's background again, when a picture is shown.
void BlankCover();
