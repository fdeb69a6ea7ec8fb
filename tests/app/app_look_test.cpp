// The application's look: fonts that draw Chinese with real glyphs in the Chinese editions, and
// the y-up rectangles of the drawing rules.

#include "AppLook.h"

#include "WidgetTestApp.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

namespace {

// Whether some family of the font has a glyph for every character of the text.
bool FamiliesCover(const QFont& font, const QString& text) {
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

TEST(AppLook, ChineseEditionsHaveFontsWithTheirGlyphs) {
  EXPECT_TRUE(FamiliesCover(AppFont(1, 15), QStringLiteral("设备恢复扫描进度")));
  EXPECT_TRUE(FamiliesCover(AppFont(2, 15), QStringLiteral("裝置復原掃描進度")));
  EXPECT_TRUE(FamiliesCover(AppFont(0, 15), QStringLiteral("Recover")));
  EXPECT_TRUE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).size() > 0);
  EXPECT_TRUE(QFontDatabase::families(QFontDatabase::TraditionalChinese).size() > 0);
}

TEST(AppLook, ChineseTextDrawsDistinctGlyphs) {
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

TEST(AppLook, YUpRectangles) {
  EXPECT_EQ(YUpRect(QRectF(4, 28, 92, 86), 120), QRectF(4, 6, 92, 86));
  EXPECT_EQ(YUpRect(QRectF(0, 0, 10, 10), 10), QRectF(0, 0, 10, 10));
  EXPECT_EQ(YUpRect(QRectF(0, 0, 10, 1), 30), QRectF(0, 29, 10, 1));
}
