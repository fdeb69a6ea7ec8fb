#pragma once
// Pictures of a backup, read in place (read-only): JPEG, PNG, GIF, TIFF, BMP and WebP through Qt's
// image readers, and HEIC/HEIF (every iPhone photo since iOS 11) through libheif, with the
// picture's orientation applied. Damaged or hostile files give a null image, never a crash: files
// above kMaxPictureFileBytes are not read, and pictures above kMaxPicturePixels not decoded.
// Safe from any thread (thumbnails are made on a thread pool).

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

inline constexpr qint64 kMaxPictureFileBytes = 256LL << 20;
inline constexpr qint64 kMaxPicturePixels = 200LL * 1000 * 1000;

// The box a grid item shows its thumbnail in.
inline constexpr QSize kThumbnailBox(109, 124);

// The size of a picture's thumbnail: fitted into the 109 x 124 box keeping its proportions, a
// smaller picture enlarged (218 x 124 -> 109 x 62, 100 x 200 -> 62 x 124, 50 x 50 -> 109 x 109).
// Invalid for an empty size.
QSize ThumbnailSize(const QSize& picture);

// The size `picture` takes when fitted into `box` keeping its proportions, never enlarged.
QSize FitDown(const QSize& picture, const QSize& box);

// Whether the first bytes of a file are those of an HEIF picture libheif reads (HEIC, HEIF, AVIF).
bool IsHeifData(const QByteArray& head);

// The picture of a file, oriented; scaled down to fit `fit` when it is valid (pictures are then
// decoded at a reduced size where the format allows). Null when the file is not a picture, is
// damaged or too large.
QImage LoadMediaImage(const QString& path, const QSize& fit = QSize());

// The thumbnail of a picture file, sized by ThumbnailSize; null when it cannot be made. HEIF
// files give the thumbnail they carry when it is large enough.
QImage LoadThumbnail(const QString& path);
