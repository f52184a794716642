// The total-time and rate fields of the main window. Main thread only.
#pragma once
#include <cstdint>
#include <string>

// Repaints TotalTimeLabel from the playlist's total bytes and rate: only the background
// for an empty playlist, else the text of TotalTimeText right-aligned at the field's edge.
void DrawTotalTime(int64_t totalBytes, int32_t rate);
// " 1:06:40" with hours, " 12:34" without; hours count modulo 99. Empty when there is no
// time to show (no bytes, or no rate to count them with).
std::string TotalTimeText(int64_t totalBytes, int32_t rate);

// Repaints RateLabel: its background, and the text centred when it is longer than two
// characters (an empty text thus erases the field).
void DrawRateText(const std::string& text);
