/*
 * Gets network pictures from the shared fetcher and sizes avatars, using the default picture while
 * there is none.
 */
#include "WxPictures.h"

#include "app/AppImages.h"
#include "app/NetImageFetcher.h"

QImage WxNetImage(const QString& address)
{
    if (address.isEmpty()) return {};
    return NetImageFetcher::shareInstance()->Image(address);
}

QPixmap WxAvatarPixmap(const QString& address, QSize size)
{
    const QImage image = WxNetImage(address);
    if (image.isNull()) return AppPixmap(QString::fromLatin1(kWxDefaultAvatar), size);
    // Fills the size exactly, so a picture of other proportions is stretched.
    return QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
