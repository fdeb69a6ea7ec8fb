// The application's look: fonts that draw Chinese with real glyphs in the Chinese editions, and
// the y-up rectangles of the drawing rules.

#include "AppLook.h"

#include "PaintedColours.h"
#include "WidgetTestApp.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <gtest/gtest.h>

namespace {

// Whether some family of the font has a glyph for every character of the text.
bool FamiliesCover(const QFont& font, const QString& text)
{
    for (const QString& family : font.families()) {
        QFont f(family);
        f.setPixelSize(20);
        const QRawFont raw = QRawFont::fromFont(f);
        if (!raw.isValid()) continue;
        bool all = true;
        for (const QChar ch : text) all = all && raw.supportsCharacter(ch);
        if (all) return true;
    }
    return false;
}

}  // namespace

TEST(AppLook, ChineseEditionsHaveFontsWithTheirGlyphs)
{
    EXPECT_TRUE(FamiliesCover(AppFont(1, 15), QStringLiteral("设备恢复扫描进度")));
    EXPECT_TRUE(FamiliesCover(AppFont(2, 15), QStringLiteral("裝置復原掃描進度")));
    EXPECT_TRUE(FamiliesCover(AppFont(0, 15), QStringLiteral("Recover")));
    EXPECT_TRUE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).size() > 0);
    EXPECT_TRUE(QFontDatabase::families(QFontDatabase::TraditionalChinese).size() > 0);
}

TEST(AppLook, ChineseTextDrawsDistinctGlyphs)
{
    // Boxes for missing glyphs all look alike; real glyphs of different characters do not.
    auto draw = [](const QString& s) {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(AppFont(1, 30));
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, s);
        return image;
    };
    EXPECT_NE(draw(QStringLiteral("恢")), draw(QStringLiteral("复")));
    EXPECT_NE(draw(QStringLiteral("恢")), draw(QStringLiteral(" ")));
}

TEST(AppLook, YUpRectangles)
{
    EXPECT_EQ(YUpRect(QRectF(4, 28, 92, 86), 120), QRectF(4, 6, 92, 86));
    EXPECT_EQ(YUpRect(QRectF(0, 0, 10, 10), 10), QRectF(0, 0, 10, 10));
    EXPECT_EQ(YUpRect(QRectF(0, 0, 10, 1), 30), QRectF(0, 29, 10, 1));
}

// Every bubble's text reads at 4.5:1 or more on its bubble, a deleted message's red included; a
// deleted message differs from a live one by its text colour and by an edge that stands out from
// the white page (3:1, whatever colours a person tells apart); a live bubble has none.
TEST(AppLook, BubbleTextsReadOnTheirBubblesAndDeletedOnesAreMarkedTwice)
{
    for (const bool sent : {false, true}) {
        for (const bool deleted : {false, true}) {
            const std::string kind = std::string(sent ? "sent" : "received") + (deleted ? " deleted" : " live");
            const MessageBubbleLook look = BubbleLook(sent, deleted);
            EXPECT_EQ(look.fill, sent ? QColor(0, 240, 81) : QColor(228, 229, 235)) << kind;
            EXPECT_GE(ContrastRatio(look.text, look.fill), 4.5) << kind;
            EXPECT_EQ(look.edge.isValid(), deleted) << kind;
            if (deleted) {
                EXPECT_NE(look.text, BubbleLook(sent, false).text) << kind;
                EXPECT_TRUE(IsRed(look.text)) << kind;
                EXPECT_GE(ContrastRatio(look.edge, AppColor::White()), 3.0) << kind;
            }
        }
    }
}

// The edge lies inside the bubble's outline, all around it; a live bubble is its fill alone.
TEST(AppLook, DeletedEdgeLiesInsideTheOutline)
{
    for (const bool deleted : {false, true}) {
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(10, 10, 40, 20), 5, 5);
        const MessageBubbleLook look = BubbleLook(true, deleted);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            FillMessageBubble(p, outline, look);
            EdgeMessageBubble(p, outline, look);
        }
        const QColor red = AppColor::BubbleDeletedRed();
        EXPECT_EQ(QColor(image.pixel(30, 20)), look.fill) << deleted;         // the middle
        EXPECT_EQ(QColor(image.pixel(5, 20)), QColor(Qt::white)) << deleted;  // outside
        for (const QPoint inside : {QPoint(11, 20), QPoint(48, 20), QPoint(30, 11), QPoint(30, 28)}) {
            EXPECT_EQ(QColor(image.pixel(inside)) == red, deleted) << deleted << " " << inside.x() << "," << inside.y();
        }
        EXPECT_EQ(CountColour(image, image.rect(), red) > 0, deleted);
    }
}
