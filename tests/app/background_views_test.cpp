// Row and background views rendered to images: edge and inner colours per class; the selection
// colour of list rows; button title colours.

#include "BDTableRowView.h"
#include "BackgroundViews.h"
#include "ButtonTextColor.h"

#include "AppLook.h"
#include "WidgetTestApp.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Draws the view without showing it. It takes the image's size first, so the image's last row and
// column are the view's own edges.
QImage Render(QWidget& w, QSize size)
{
    w.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(1, 2, 3));                                   // shows where a view paints nothing
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
    return image;
}

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

}  // namespace

TEST(BackgroundViews, EdgeAndInnerColoursPerClass)
{
    // The fill colour of Render(): finding it means that the view painted nothing there.
    const QColor none(1, 2, 3);
    struct Case {
        const char* name;
        // A factory instead of a finished widget: the braced list below copies its cases, which a
        // unique_ptr would not allow, and each view lives only for its own round.
        std::function<std::unique_ptr<QWidget>()> make;
        QColor edge;   // pixel (0, 0) and the other corners
        QColor inner;  // the middle
    };
    const std::vector<Case> cases = {
        {"NSViewColorWhite", [] { return std::make_unique<NSViewColorWhite>(); }, AppColor::White(), AppColor::White()},
        {"NSViewColorGray", [] { return std::make_unique<NSViewColorGray>(); }, AppColor::PanelGrey(),
         AppColor::PanelGrey()},
        {"NSViewColorWhitebox", [] { return std::make_unique<NSViewColorWhitebox>(); }, AppColor::BoxLineGrey(),
         AppColor::White()},
        {"NSViewColorGraybox", [] { return std::make_unique<NSViewColorGraybox>(); }, AppColor::BoxLineGrey(),
         AppColor::BoxGrey()},
        {"GrayColorView", [] { return std::make_unique<GrayColorView>(); }, AppColor::BoxGrey(), AppColor::BoxGrey()},
        {"TitleViewBackgroundView", [] { return std::make_unique<TitleViewBackgroundView>(); }, AppColor::FrameGrey(),
         AppColor::White()},
        {"NSTableRowViewWhite", [] { return std::make_unique<NSTableRowViewWhite>(); }, AppColor::White(),
         AppColor::White()},
        {"NSTableRowViewGray", [] { return std::make_unique<NSTableRowViewGray>(); }, AppColor::PanelGrey(),
         AppColor::PanelGrey()},
        {"NSTableRowViewWhitebox", [] { return std::make_unique<NSTableRowViewWhitebox>(); }, AppColor::BoxLineGrey(),
         AppColor::White()},
        {"NSTableRowViewGraybox", [] { return std::make_unique<NSTableRowViewGraybox>(); }, AppColor::BoxLineGrey(),
         AppColor::BoxGrey()},
        {"ThumbnailItemView", [] { return std::make_unique<ThumbnailItemView>(); }, none, AppColor::ThumbGrey()},
    };
    const QSize size(60, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = c.make();
        const QImage image = Render(*view, size);
        // Pixels count from 0, so a 60x50 view ends at column 59 and row 49.
        for (const QPoint corner : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 49), QPoint(59, 49)}) {
            EXPECT_EQ(At(image, corner.x(), corner.y()), c.edge) << corner.x() << "," << corner.y();
        }
        // Compares two truths. A plain view has the same colour at (1, 1) as at the corner; a
        // boxed one must already show its inside there, so a line two pixels wide fails. The
        // thumbnail's box starts at (4, 6), so for it (1, 1) is as unpainted as the corner.
        EXPECT_EQ(At(image, 1, 1) == c.edge, c.edge == c.inner || c.edge == none);  // one-pixel line
        // Row 10, not the middle row 25: the thumbnail's box in a 50 pixel high view is 50 - 6 -
        // 28 = 16 high and covers only rows 6 to 21.
        EXPECT_EQ(At(image, 30, 10), c.inner);
    }
}

TEST(BackgroundViews, ThumbnailBoxLeavesRoomForTheName)
{
    ThumbnailItemView view;
    const QImage image = Render(view, QSize(100, 120));
    // Box over x 4..95, from 6 px below the top to 28 px above the bottom.
    EXPECT_EQ(BackdropBoxRect(Backdrop::Thumbnail, QRect(0, 0, 100, 120)), QRect(4, 6, 92, 86));
    // Walks in from the left at half height: unpainted, then one pixel of line, then the fill.
    EXPECT_EQ(At(image, 3, 50), QColor(1, 2, 3));
    EXPECT_EQ(At(image, 4, 50), AppColor::ThumbLineGrey());
    EXPECT_EQ(At(image, 5, 50), AppColor::ThumbGrey());
    EXPECT_EQ(At(image, 50, 5), QColor(1, 2, 3));
    EXPECT_EQ(At(image, 50, 6), AppColor::ThumbLineGrey());
    // The box starts at 6 and is 86 high, so its last row is 91 and row 92 is outside.
    EXPECT_EQ(At(image, 50, 91), AppColor::ThumbLineGrey());
    EXPECT_EQ(At(image, 50, 92), QColor(1, 2, 3));
    // Likewise to the right: 4 + 92 = 96 is the first column outside.
    EXPECT_EQ(At(image, 96, 50), QColor(1, 2, 3));
}

TEST(BackgroundViews, BoxesTooSmallForAnInsideAreLineOnly)
{
    // A line of one pixel on each side needs at least three pixels across to leave an inside. At
    // 2x2 the four lines already cover everything.
    for (const QSize size : {QSize(1, 10), QSize(10, 1), QSize(2, 2)}) {
        NSViewColorWhitebox view;
        const QImage image = Render(view, size);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                EXPECT_EQ(At(image, x, y), AppColor::BoxLineGrey()) << size.width() << "x" << size.height();
            }
        }
    }
}

namespace {

// A one-column table of three rows with row 1 selected, rendered; the colour in the middle of
// each row.
std::vector<QColor> RowColours(BDTableRowView* rows)
{
    // Declared before the view, so that it is destroyed after the view that uses it.
    QStandardItemModel model(3, 1);
    // The model takes over the items. Their empty texts put no glyph on the pixel read in the
    // middle of a row.
    for (int r = 0; r < 3; ++r) model.setItem(r, 0, new QStandardItem(QString()));
    QTableView view;
    view.setModel(&model);
    if (rows) view.setItemDelegate(rows);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setShowGrid(false);
    view.resize(200, 150);
    view.show();
    view.selectRow(1);
    view.setCurrentIndex(model.index(1, 0));
    // Only the viewport is grabbed, without the headers, because visualRect() below counts from
    // the viewport's corner.
    const QImage image = view.viewport()->grab().toImage();
    std::vector<QColor> colours;
    for (int r = 0; r < 3; ++r) {
        const QRect rect = view.visualRect(model.index(r, 0));
        colours.push_back(image.pixelColor(rect.center()));
    }
    // The view does not own its delegate; rows stays with the caller, who uses it for the next
    // table.
    view.setItemDelegate(nullptr);
    return colours;
}

}  // namespace

TEST(BDTableRowView, SelectionColourDefaultSetAndReset)
{
    BDTableRowView rows;
    // An unset colour is a state of its own and stands for the default blue.
    EXPECT_FALSE(rows.color().has_value());
    std::vector<QColor> c = RowColours(&rows);
    EXPECT_EQ(c[1], AppColor::SelectionBlue());
    EXPECT_EQ(c[0], AppColor::White());
    EXPECT_EQ(c[2], AppColor::White());

    // White is also the colour of the unselected rows, yet once set it must be used and not taken
    // for unset.
    rows.setColor(QColor(255, 255, 255));
    c = RowColours(&rows);
    EXPECT_EQ(c[1], QColor(255, 255, 255));

    rows.setColor(QColor(10, 200, 30));
    EXPECT_EQ(RowColours(&rows)[1], QColor(10, 200, 30));

    // Clearing the colour brings the default back; the last colour set does not linger.
    rows.setColor(std::nullopt);
    EXPECT_EQ(RowColours(&rows)[1], AppColor::SelectionBlue());
}

TEST(ButtonTextColor, ColoursTheWholeTitleAndLastColourWins)
{
    QPushButton button;
    button.setText("Start");
    ButtonTextColor::setTextColor(&button, QColor(255, 255, 255));
    EXPECT_EQ(ButtonTextColor::textColor(&button), QColor(255, 255, 255));
    // The second call replaces the first colour and leaves the title's text alone.
    ButtonTextColor::setTextColor(&button, QColor(62, 152, 222));
    EXPECT_EQ(ButtonTextColor::textColor(&button), QColor(62, 152, 222));
    EXPECT_EQ(button.text(), "Start");
    // The title drawn in that colour: some pixel of the rendered button carries it.
    button.resize(120, 32);
    const QImage image = button.grab().toImage();
    bool found = false;
    for (int y = 0; y < image.height() && !found; ++y) {
        for (int x = 0; x < image.width() && !found; ++x) {
            const QColor p = image.pixelColor(x, y);
            // Smoothed glyph edges mix with the background, so one pixel within 7 of each channel
            // is enough; red may be 55 to 69.
            found = std::abs(p.red() - 62) < 8 && std::abs(p.green() - 152) < 8 && std::abs(p.blue() - 222) < 8;
        }
    }
    EXPECT_TRUE(found);

    QPushButton empty;
    ButtonTextColor::setTextColor(&empty, QColor(255, 0, 0));
    // Colouring an empty title must not put any text into it.
    EXPECT_EQ(empty.text(), QString());
    ButtonTextColor::setTextColor(nullptr, QColor(255, 0, 0));  // nothing happens
}
