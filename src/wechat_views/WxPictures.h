#pragma once
// Pictures of the WeChat pages fetched from the network (avatars, link thumbnails), with the
// default picture in their place until they arrive or when they cannot. Main thread.

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

// The default picture of a contact or sender without a loaded avatar.
inline constexpr const char* kWxDefaultAvatar = "AddressBookInfo_logo.png";

// The picture at `address` (asking the application's fetcher for it); null while it is not there.
QImage WxNetImage(const QString& address);

// The avatar at `address` drawn at `size`; the default picture until it is fetched and when it
// cannot be.
QPixmap WxAvatarPixmap(const QString& address, QSize size);
