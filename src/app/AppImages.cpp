#include "AppImages.h"

#include "AppPaths.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>
#include <mutex>

namespace {

// Name the windows use -> SVG file under images/. Keep one line per name.
const AppImageEntry kImages[] = {
    // The application.
    {"AppIcon.png", "AppIcon.svg"},
    // Message box icons.
    {"message_info.png", "message_info.svg"},
    {"message_error.png", "message_error.svg"},
    {"message_unknown.png", "message_unknown.svg"},
    // Navigation buttons of the main window: page, edition ("_en", "_cf", none for simplified
    // Chinese), state 1 (not selected) and 2 (selected); the iCloud button small and large.
    {"deviceSalvane_1_button.png", "deviceSalvane_1_button.svg"},
    {"deviceSalvane_2_button.png", "deviceSalvane_2_button.svg"},
    {"deviceSalvane_cf_1_button.png", "deviceSalvane_cf_1_button.svg"},
    {"deviceSalvane_cf_2_button.png", "deviceSalvane_cf_2_button.svg"},
    {"deviceSalvane_en_1_button.png", "deviceSalvane_en_1_button.svg"},
    {"deviceSalvane_en_2_button.png", "deviceSalvane_en_2_button.svg"},
    {"iTunesSalvane_1_button.png", "iTunesSalvane_1_button.svg"},
    {"iTunesSalvane_2_button.png", "iTunesSalvane_2_button.svg"},
    {"iTunesSalvane_cf_1_button.png", "iTunesSalvane_cf_1_button.svg"},
    {"iTunesSalvane_cf_2_button.png", "iTunesSalvane_cf_2_button.svg"},
    {"iTunesSalvane_en_1_button.png", "iTunesSalvane_en_1_button.svg"},
    {"iTunesSalvane_en_2_button.png", "iTunesSalvane_en_2_button.svg"},
    {"iCloudSalvane_min_1_button.png", "iCloudSalvane_min_1_button.svg"},
    {"iCloudSalvane_min_2_button.png", "iCloudSalvane_min_2_button.svg"},
    {"iCloudSalvane_min_2r_button.png", "iCloudSalvane_min_2r_button.svg"},
    {"iCloudSalvane_max_1_button.png", "iCloudSalvane_max_1_button.svg"},
    {"iCloudSalvane_max_2_button.png", "iCloudSalvane_max_2_button.svg"},
    {"iCloudSalvane_cf_min_1_button.png", "iCloudSalvane_cf_min_1_button.svg"},
    {"iCloudSalvane_cf_min_2_button.png", "iCloudSalvane_cf_min_2_button.svg"},
    {"iCloudSalvane_cf_max_1_button.png", "iCloudSalvane_cf_max_1_button.svg"},
    {"iCloudSalvane_cf_max_2_button.png", "iCloudSalvane_cf_max_2_button.svg"},
    {"iCloudSalvane_en_min_1_button.png", "iCloudSalvane_en_min_1_button.svg"},
    {"iCloudSalvane_en_min_2_button.png", "iCloudSalvane_en_min_2_button.svg"},
    {"iCloudSalvane_en_max_1_button.png", "iCloudSalvane_en_max_1_button.svg"},
    {"iCloudSalvane_en_max_2_button.png", "iCloudSalvane_en_max_2_button.svg"},
    // Customer-service button: normal and pressed, per edition.
    {"QQ-online-nor.png", "QQ-online-nor.svg"},
    {"QQ-online-hot.png", "QQ-online-hot.svg"},
    {"QQ-online-nor-cf.png", "QQ-online-nor-cf.svg"},
    {"QQ-online-hot-cf.png", "QQ-online-hot-cf.svg"},
    {"QQ-online-nor-en.png", "QQ-online-nor-en.svg"},
    {"QQ-online-hot-en.png", "QQ-online-hot-en.svg"},
    // Guide page: recover a computer, recover an iOS device, per edition.
    {"guidepc_bt_cn_hot.png", "guidepc_bt_cn_hot.svg"},
    {"guidepc_bt_cf_hot.png", "guidepc_bt_cf_hot.svg"},
    {"guidepc_bt_en_hot.png", "guidepc_bt_en_hot.svg"},
    {"guideios_bt_cn_hot.png", "guideios_bt_cn_hot.svg"},
    {"guideios_bt_cf_hot.png", "guideios_bt_cf_hot.svg"},
    {"guideios_bt_en_hot.png", "guideios_bt_en_hot.svg"},
    // The picture behind the download progress bar.
    {"v6-download_bt.png", "v6-download_bt.svg"},
    // Category icons of the category list.
    {"sms_logo.png", "sms_logo.svg"},
    {"CallLog_logo.png", "CallLog_logo.svg"},
    {"addressbook_logo.png", "addressbook_logo.svg"},
    {"bookmarks_logo.png", "bookmarks_logo.svg"},
    {"Reminders_logo.png", "Reminders_logo.svg"},
    {"Memo_logo.png", "Memo_logo.svg"},
    {"Calendar_logo.png", "Calendar_logo.svg"},
    {"photo_logo.png", "photo_logo.svg"},
    {"video_logo.png", "video_logo.svg"},
    {"SMSAttachment_logo.png", "SMSAttachment_logo.svg"},
    {"MemoAttachment_logo.png", "MemoAttachment_logo.svg"},
    {"VoiceAttachment_logo.png", "VoiceAttachment_logo.svg"},
    {"WXAddressBook_logo.png", "WXAddressBook_logo.svg"},
    {"wx_logo.png", "wx_logo.svg"},
    {"WhatsAppChatRecord_logo.png", "WhatsAppChatRecord_logo.svg"},
    {"whatsAppAttachment_logo.png", "whatsAppAttachment_logo.svg"},
    // Contacts: the picture of a contact without photo; WeChat contact groups.
    {"contact_logo.png", "contact_logo.svg"},
    {"friends_ico.png", "friends_ico.svg"},
    {"public_ico.png", "public_ico.svg"},
    {"Group_ico.png", "Group_ico.svg"},
    // Scan status page: while scanning, after the scan.
    {"default_title.png", "default_title.svg"},
    {"default_title2.png", "default_title2.svg"},
    // Device page: the cable animation, four frames.
    {"usb_link_1.png", "usb_link_1.svg"},
    {"usb_link_2.png", "usb_link_2.svg"},
    {"usb_link_3.png", "usb_link_3.svg"},
    {"usb_link_4.png", "usb_link_4.svg"},
    // Backup page: the backup animation, eight frames.
    {"progress_1.png", "progress_1.svg"},
    {"progress_2.png", "progress_2.svg"},
    {"progress_3.png", "progress_3.svg"},
    {"progress_4.png", "progress_4.svg"},
    {"progress_5.png", "progress_5.svg"},
    {"progress_6.png", "progress_6.svg"},
    {"progress_7.png", "progress_7.svg"},
    {"progress_8.png", "progress_8.svg"},
    // Media pages: a picture not loaded yet, the day header's title picture, the play button of
    // video and voice items, the voice item's icon.
    {"photoload.png", "photoload.svg"},
    {"head_tilte.png", "head_tilte.svg"},
    {"media_play_bt.png", "media_play_bt.svg"},
    {"voice_item.png", "voice_item.svg"},
    // Video player: play and pause; audio preview: play, pause and stop.
    {"playVideo.png", "playVideo.svg"},
    {"pauseVideo.png", "pauseVideo.svg"},
    {"Audio_play_bt.png", "Audio_play_bt.svg"},
    {"Audio_pause_bt.png", "Audio_pause_bt.svg"},
    {"Audio_stop_bt.png", "Audio_stop_bt.svg"},
    // WeChat pages: the picture of a contact or sender whose avatar is not loaded; inside message
    // bubbles the location pin, the voice icon, the voice-call and video-call icons (received,
    // sent), a link's picture when it has none, the red packet (simplified Chinese edition, other
    // editions), and the play button over a video.
    {"AddressBookInfo_logo.png", "AddressBookInfo_logo.svg"},
    {"wx_pos.png", "wx_pos.svg"},
    {"wx_voice_1.png", "wx_voice_1.svg"},
    {"wx_voice_2.png", "wx_voice_2.svg"},
    {"wx_voicecall_1.png", "wx_voicecall_1.svg"},
    {"wx_voicecall_2.png", "wx_voicecall_2.svg"},
    {"wx_video_1.png", "wx_video_1.svg"},
    {"wx_video_2.png", "wx_video_2.svg"},
    {"wx_url_logo.png", "wx_url_logo.svg"},
    {"wx_Redpack.png", "wx_Redpack.svg"},
    {"redpack_cf.png", "redpack_cf.svg"},
    {"play_bt_nor.png", "play_bt_nor.svg"},
    {"play_bt_hot.png", "play_bt_hot.svg"},
};

const QHash<QString, const AppImageEntry*>& Index()
{
    static const QHash<QString, const AppImageEntry*> index = [] {
        QHash<QString, const AppImageEntry*> h;
        for (const AppImageEntry& e : kImages) h.insert(QString::fromLatin1(e.name), &e);
        return h;
    }();
    return index;
}

const AppImageEntry* Find(QStringView name)
{
    const auto& index = Index();
    const auto it = index.constFind(name.toString());
    return it == index.constEnd() ? nullptr : it.value();
}

// Sizes are read once per name; a renderer is made per drawing (QSvgRenderer is not shared
// between threads).
QSize NaturalSize(const AppImageEntry& e)
{
    static std::mutex mutex;
    static QHash<const AppImageEntry*, QSize> sizes;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = sizes.constFind(&e);
        if (it != sizes.constEnd()) return it.value();
    }
    QSvgRenderer renderer(ResourcePath(QStringLiteral("images/") + QLatin1String(e.file)));
    const QSize size = renderer.isValid() ? renderer.defaultSize() : QSize();
    std::lock_guard<std::mutex> lock(mutex);
    sizes.insert(&e, size);
    return size;
}

}  // namespace

std::span<const AppImageEntry> AppImageTable() { return kImages; }

bool HasAppImage(QStringView name) { return Find(name) != nullptr; }

QString AppImageFile(QStringView name)
{
    const AppImageEntry* e = Find(name);
    return e ? ResourcePath(QStringLiteral("images/") + QLatin1String(e->file)) : QString();
}

QSize AppImageSize(QStringView name)
{
    const AppImageEntry* e = Find(name);
    return e ? NaturalSize(*e) : QSize();
}

QImage AppImage(QStringView name, QSize size, qreal devicePixelRatio)
{
    const AppImageEntry* e = Find(name);
    if (!e) return QImage();
    if (!size.isValid() || size.isEmpty()) size = NaturalSize(*e);
    if (!size.isValid() || size.isEmpty()) return QImage();
    if (!(devicePixelRatio > 0) || devicePixelRatio > 8) devicePixelRatio = 1.0;
    QSvgRenderer renderer(ResourcePath(QStringLiteral("images/") + QLatin1String(e->file)));
    if (!renderer.isValid()) return QImage();
    const QSize pixels(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                       static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return QImage();
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QPixmap AppPixmap(QStringView name, QSize size, qreal devicePixelRatio)
{
    if (!(devicePixelRatio > 0)) {
        devicePixelRatio =
            qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? qApp->devicePixelRatio() : 1.0;
    }
    const AppImageEntry* e = Find(name);
    if (!e) return QPixmap();
    if (!size.isValid() || size.isEmpty()) size = NaturalSize(*e);
    const QString key = QStringLiteral("appimage:%1:%2x%3@%4")
                            .arg(QLatin1String(e->name))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    const QImage image = AppImage(name, size, devicePixelRatio);
    if (image.isNull()) return QPixmap();
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon AppIcon(QStringView name)
{
    QIcon icon;
    if (!HasAppImage(name)) return icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap p = AppPixmap(name, QSize(), ratio);
        if (!p.isNull()) icon.addPixmap(p);
    }
    return icon;
}

QStringList AppImageSequence(QStringView stem)
{
    QStringList frames;
    for (int i = 1;; ++i) {
        const QString name = stem.toString() + QStringLiteral("_%1.png").arg(i);
        if (!HasAppImage(name)) break;
        frames << name;
    }
    return frames;
}
