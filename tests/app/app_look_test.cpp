// The application's look: fonts that draw Latin text with a Latin family and Chinese with real
// glyphs of a CJK family in every edition, and the y-up rectangles of the drawing rules.

#include "AppLook.h"

#include "PaintedColours.h"
#include "WidgetTestApp.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <vector>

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

// The family that draws each character of the text, as Qt lays the text out in the font.
QStringList DrawingFamilies(const QFont& font, const QString& text)
{
    QStringList families;
    for (const QChar ch : text) {
        QTextLayout layout(QString(ch), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        families << (runs.isEmpty() ? QString() : runs.first().rawFont().familyName());
    }
    return families;
}

bool IsHan(QChar ch) { return ch.script() == QChar::Script_Han; }

}  // namespace

// Latin letters and punctuation come from a Latin family in every edition (a CJK family draws the
// apostrophe at full width: "New Year’ s Day"); Han characters come from the edition's CJK family.
TEST(AppLook, LatinTextTakesALatinFamilyAndChineseACjkFamily)
{
    const QString texts[] = {QStringLiteral("New Year’s Day"), QStringLiteral("“Anna’s” 设备, 1.5 km"),
                             QStringLiteral("裝置復原 Kitchen iPhone")};
    for (const qint64 edition : {0, 1, 2}) {
        const QFont font = AppFont(edition, 13);
        for (const QString& text : texts) {
            const QStringList families = DrawingFamilies(font, text);
            for (int i = 0; i < text.size(); ++i) {
                if (text[i].isSpace()) continue;
                const bool cjk = families[i].contains(QLatin1String("CJK"));
                EXPECT_EQ(cjk, IsHan(text[i]))
                    << "edition " << edition << ", '" << QString(text[i]).toStdString() << "' of \""
                    << text.toStdString() << "\" from " << families[i].toStdString();
            }
        }
        const QFontMetrics metrics(font);
        EXPECT_LT(metrics.horizontalAdvance(QChar(0x2019)), metrics.horizontalAdvance(QStringLiteral("中")) / 2)
            << "edition " << edition << ": the apostrophe is narrow";
    }
}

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

// Every text colour of the palette reads at 4.5:1 or more on each background it is drawn on.
TEST(AppLook, TextColoursReadOnTheirBackgrounds)
{
    const QColor caption(251, 251, 251);  // the caption strip of a chat cell
    const QColor placeholder = QApplication::palette().color(QPalette::PlaceholderText);
    struct Pair {
        const char* why;
        QColor text;
        std::vector<QColor> backgrounds;
    };
    const Pair pairs[] = {
        {"text",
         AppColor::Text(),
         {AppColor::White(), AppColor::PanelGrey(), AppColor::BoxGrey(), AppColor::FrameGrey(),
          AppColor::SelectionBlue()}},
        {"times and captions", AppColor::SecondaryText(), {AppColor::White(), AppColor::PanelGrey(), caption}},
        {"placeholder", placeholder, {AppColor::White()}},
        {"deleted records", AppColor::DeletedRed(), {AppColor::White(), AppColor::PanelGrey(), caption}},
        {"blue buttons' links", AppColor::ActionBlue(), {AppColor::White(), AppColor::PanelGrey()}},
        {"white titles on blue buttons", AppColor::White(), {AppColor::ActionBlue(), AppColor::ActionBluePressed()}},
        {"links", AppColor::LinkBlue(), {AppColor::White()}},
        {"progress text", AppColor::ProgressText(), {AppColor::FrameGrey(), AppColor::SelectionBlue()}},
    };
    for (const Pair& pair : pairs)
        for (const QColor& background : pair.backgrounds)
            EXPECT_GE(ContrastRatio(pair.text, background), 4.5)
                << pair.why << " on " << background.name().toStdString();
    EXPECT_TRUE(IsRed(AppColor::DeletedRed()));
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
