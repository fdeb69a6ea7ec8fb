// The picture table: every name resolves to a drawable picture, and every picture name the
// application's sources use is in the table.

#include "AppImages.h"

#include "WidgetTestApp.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Opaque enough pixels of an image.
int VisiblePixels(const QImage& image)
{
    int n = 0;
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        // A pixel counts when its alpha is above 64 of 255, so nearly transparent ones are left
        // out.
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 64;
    }
    return n;
}

}  // namespace

TEST(AppImages, EveryNameOfTheTableDraws)
{
    QSet<QString> names;
    for (const AppImageEntry& e : AppImageTable()) {
        const QString name = QString::fromLatin1(e.name);
        SCOPED_TRACE(e.name);
        EXPECT_FALSE(names.contains(name)) << "repeated";
        names.insert(name);
        EXPECT_TRUE(name.endsWith(QLatin1String(".png")));
        EXPECT_TRUE(QFile::exists(AppImageFile(name)));
        const QSize size = AppImageSize(name);
        // An ASSERT, because the size is the measure for everything checked below.
        ASSERT_TRUE(size.isValid() && !size.isEmpty());
        EXPECT_LE(size.width(), 400);
        EXPECT_LE(size.height(), 400);
        // An empty QSize asks for the picture's own size. At ratio 2.0 a 20x20 picture must come
        // back as 40x40 pixels that carry the ratio.
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage image = AppImage(name, QSize(), ratio);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), size * ratio);
            EXPECT_EQ(image.devicePixelRatio(), ratio);
            // More than a twentieth of the pixels must be visible: 40x40 gives 1600 / 20 = 80, so
            // 81 or more. A blank image of the right size fails here.
            EXPECT_GT(VisiblePixels(image), image.width() * image.height() / 20);
        }
    }
}

TEST(AppImages, UnknownNamesGiveNothing)
{
    // Names match exactly: a missing extension, other letter case or a path leading upwards finds
    // nothing, and each lookup answers with its own empty value.
    for (const QString& name : {QString(), QStringLiteral("nothing.png"), QStringLiteral("message_info"),
                                QStringLiteral("MESSAGE_INFO.PNG"), QStringLiteral("../EN.plist")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(HasAppImage(name));
        EXPECT_TRUE(AppImageFile(name).isEmpty());
        EXPECT_FALSE(AppImageSize(name).isValid());
        EXPECT_TRUE(AppImage(name).isNull());
        EXPECT_TRUE(AppPixmap(name).isNull());
        EXPECT_TRUE(AppIcon(name).isNull());
    }
}

TEST(AppImages, PixmapsAtASizeAndRatio)
{
    // The size is in logical pixels: 20 at ratio 2.0 makes 40 device pixels, which
    // deviceIndependentSize() divides back to 20.
    const QPixmap p = AppPixmap(QStringLiteral("sms_logo.png"), QSize(20, 20), 2.0);
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p.size(), QSize(40, 40));
    EXPECT_EQ(p.deviceIndependentSize(), QSizeF(20, 20));
    const QIcon icon = AppIcon(QStringLiteral("sms_logo.png"));
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(QSize(32, 32)).isNull());
}

TEST(AppImages, AnimationSequences)
{
    // The frames come in playing order, numbered from 1; an unknown prefix gives an empty list.
    EXPECT_EQ(AppImageSequence(u"usb_link"),
              QStringList({"usb_link_1.png", "usb_link_2.png", "usb_link_3.png", "usb_link_4.png"}));
    EXPECT_EQ(AppImageSequence(u"progress").size(), 8);
    EXPECT_TRUE(AppImageSequence(u"nothing").isEmpty());
}

// Every literal picture name in the application's sources ("....png" in a string) is in the
// table, so a window never asks for a picture that does not exist.
TEST(AppImages, EveryNameTheSourcesUseIsInTheTable)
{
    // The raw string needs the delimiter re because the pattern itself contains a bracket followed
    // by a quote. Only whole literals match; a name put together at run time is not seen here.
    static const QRegularExpression literal(QStringLiteral(R"re("([A-Za-z0-9_\-]+\.png)")re"));
    QDirIterator files(QStringLiteral(IOSR_SOURCE_DIR), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    int used = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        for (auto it = literal.globalMatch(source); it.hasNext();) {
            const QString name = it.next().captured(1);
            ++used;
            EXPECT_TRUE(HasAppImage(name)) << file.fileName().toStdString() << " uses " << name.toStdString();
        }
    }
    // Without this the test would pass on a folder that holds no sources at all.
    EXPECT_GT(used, 0);
}
