#pragma once
// The pictures of the main window's navigation bar, by edition, page and window width.
//
// The English edition (0) has its own bar: a device and a local-backup button, each with a blue
// marker under it while its page is shown, and no iCloud button. The other editions show three
// buttons. A button's picture has state 2 while its page is shown and 1 otherwise; the iCloud
// button takes its large pictures while the window is wide (at least 1080 pixels; never in the
// English edition). Picture names carry the edition's infix: "_en" for 0, "_cf" for 2, none for
// every other number.
//
//   NavigationLook look = NavigationLookOf(edition, page, wide);
//   deviceButton->SetImages(look.Device.Normal, look.Device.Pressed);

#include <QString>

struct NavigationButtonImages {
    QString Normal;
    QString Pressed;
};

struct NavigationLook {
    bool English = false;  // the English bar, else the Chinese one
    NavigationButtonImages Device;
    NavigationButtonImages iTunes;
    NavigationButtonImages iCloud;
    bool iCloudVisible = true;
    bool DeviceMarker = false;  // English bar: the marker under the device button
    bool iTunesMarker = false;  // English bar: the marker under the local-backup button
    bool iCloudLarge = false;
};

// The width from which the window counts as wide.
inline constexpr int kWideWindowWidth = 1080;

// page: the home page shown (0 device, 1 local backups, 2 iCloud). wide: the window is wide.
NavigationLook NavigationLookOf(qint64 edition, int page, bool wide);

// Whether the window counts as wide for the iCloud pictures (never in the English edition).
bool IsWindowsFill(qint64 edition, int width);

// The customer-service button's pictures.
NavigationButtonImages CustomerServiceImages(qint64 edition);

// The configuration entry of the edition's customer-service page ("URL_Service_EN" for 0,
// "URL_Service_CF" for 2, "URL_Service_CN" otherwise).
QString CustomerServiceKey(qint64 edition);
