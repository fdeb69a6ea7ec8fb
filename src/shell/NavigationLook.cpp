/*
 * Turns edition, page and width into picture names and visibility flags, without touching a widget
 * or keeping state. NavigationLookOf builds the whole bar from the two name helpers, while the
 * customer-service functions choose by edition alone.
 */
#include "NavigationLook.h"

namespace {

QString Infix(qint64 edition)
{
    if (edition == 0) return QStringLiteral("_en");
    if (edition == 2) return QStringLiteral("_cf");
    return QString();
}

// For example, stem "deviceSalvane" with edition 0 and state 2 gives
// "deviceSalvane_en_2_button.png".
QString ButtonImage(const char* stem, qint64 edition, int state)
{
    return QStringLiteral("%1%2_%3_button.png").arg(QLatin1String(stem), Infix(edition)).arg(state);
}

// For example, edition 2, large and state 1 gives "iCloudSalvane_cf_max_1_button.png".
QString ICloudImage(qint64 edition, bool large, int state)
{
    return QStringLiteral("iCloudSalvane%1_%2_%3_button.png")
        .arg(Infix(edition), large ? QStringLiteral("max") : QStringLiteral("min"))
        .arg(state);
}

}  // namespace

NavigationLook NavigationLookOf(qint64 edition, int page, bool wide)
{
    NavigationLook look;
    look.English = edition == 0;
    // This has to come before wide is used below, so that a caller passing true for edition 0
    // still gets the small pictures.
    if (look.English) wide = false;
    look.iCloudLarge = wide;
    // The pressed picture has state 2 on every page, so pressing a button already shows it as
    // selected. A page outside 0 to 2 leaves all normal pictures at state 1.
    look.Device = {ButtonImage("deviceSalvane", edition, page == 0 ? 2 : 1), ButtonImage("deviceSalvane", edition, 2)};
    look.iTunes = {ButtonImage("iTunesSalvane", edition, page == 1 ? 2 : 1), ButtonImage("iTunesSalvane", edition, 2)};
    look.iCloud = {ICloudImage(edition, wide, page == 2 ? 2 : 1), ICloudImage(edition, wide, 2)};
    // The small pressed picture of the simplified-Chinese bar is a darker one of its own.
    if (!wide && edition != 0 && edition != 2) {
        look.iCloud.Pressed = QStringLiteral("iCloudSalvane_min_2r_button.png");
    }
    look.iCloudVisible = !look.English;
    look.DeviceMarker = look.English && page == 0;
    look.iTunesMarker = look.English && page == 1;
    return look;
}

// The limit itself counts as wide: in edition 1, 1080 gives true and 1079 gives false.
bool IsWindowsFill(qint64 edition, int width) { return edition != 0 && width >= kWideWindowWidth; }

NavigationButtonImages CustomerServiceImages(qint64 edition)
{
    QString suffix;
    if (edition == 0) suffix = QStringLiteral("-en");
    if (edition == 2) suffix = QStringLiteral("-cf");
    return {QStringLiteral("QQ-online-nor%1.png").arg(suffix), QStringLiteral("QQ-online-hot%1.png").arg(suffix)};
}

QString CustomerServiceKey(qint64 edition)
{
    if (edition == 0) return QStringLiteral("URL_Service_EN");
    if (edition == 2) return QStringLiteral("URL_Service_CF");
    return QStringLiteral("URL_Service_CN");
}
