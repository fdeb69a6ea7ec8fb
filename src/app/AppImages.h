#pragma once
// The application's pictures, looked up by the names the windows use.
//
// Every picture is an SVG file of src/resources/images/, compiled in under ":/images/". One table
// maps each name a window asks for ("message_info.png", "deviceSalvane_en_2_button.png") to its
// file; several names may share a file. A new picture is one SVG file and one line in the table
// (AppImages.cpp); the app tests check that every name of the table resolves to a picture.
//
// A picture has a natural size in logical pixels (the width and height of its SVG) and is drawn
// sharp at any size and device pixel ratio:
//
//   label->setPixmap(AppPixmap("message_info.png"));            // natural size, screen's ratio
//   button->setIcon(AppIcon("sms_logo.png"));
//   QImage img = AppImage("contact_logo.png", QSize(53, 53), 2.0);  // any thread
//   for (const QString& frame : AppImageSequence("progress")) ...  // "progress_1.png", ...
//
// An unknown name gives a null pixmap or image and an empty icon; nothing is drawn in its place.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

struct AppImageEntry {
    const char* name;  // the name the windows use
    const char* file;  // its SVG file under images/
};

// The whole table, in its order.
std::span<const AppImageEntry> AppImageTable();

// Whether the table knows the name.
bool HasAppImage(QStringView name);

// The resource path of the name's SVG file (under the resource root); "" when unknown.
QString AppImageFile(QStringView name);

// The natural size in logical pixels; invalid when the name is unknown or its file unreadable.
QSize AppImageSize(QStringView name);

// The picture drawn at a logical size (the natural size when invalid) for a device pixel ratio.
// Thread-safe; null when the name is unknown or the file cannot be drawn.
QImage AppImage(QStringView name, QSize size = QSize(), qreal devicePixelRatio = 1.0);

// The same as a pixmap (main thread), cached. A ratio of 0 takes the application's ratio.
QPixmap AppPixmap(QStringView name, QSize size = QSize(), qreal devicePixelRatio = 0);

// An icon with the picture at its natural size at ratios 1 and 2.
QIcon AppIcon(QStringView name);

// The frames of an animation: the names stem_1.png, stem_2.png, ... as long as the table holds
// them.
QStringList AppImageSequence(QStringView stem);
