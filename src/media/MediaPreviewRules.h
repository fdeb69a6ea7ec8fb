#pragma once
// The rules of the preview windows that do not need a window: the time texts and the size of the
// video window.

#include <QSize>
#include <QString>

// The video window before its video is known, and when the file has no video track.
inline constexpr QSize kVideoWindowDefault(480, 270);
// The height of the video player's control strip along its bottom edge.
inline constexpr int kVideoControlStrip = 30;

// The audio preview's time text: hours, minutes and seconds, each at least two digits, the hours
// not wrapped (0 -> "00:00:00", 5.04 -> "00:00:05", 3725 -> "01:02:05", 360000 -> "100:00:00").
// A negative, unknown (NaN) or endless time gives "00:00:00".
QString AudioTimeText(double seconds);

// The video player's time text: "mm:ss" below an hour, "HH:mm:ss" from an hour on, the hours not
// wrapped after a day (75 -> "01:15", 3599 -> "59:59", 3600 -> "01:00:00"). Whole seconds;
// a zero, negative or unknown time gives "00:00".
QString VideoTimeText(double seconds);

// The size of the video window for a video of that natural size: halved when it is wider than 1080
// or higher than 720 (1920 x 1080 -> 960 x 540, 1080 x 1920 -> 540 x 960, 1080 x 720 stays);
// then, when `available` is valid, fitted into it keeping the proportions. An empty or invalid
// size (no video track) gives kVideoWindowDefault.
QSize VideoWindowSize(const QSize& natural, const QSize& available = QSize());
