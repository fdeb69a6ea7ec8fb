// The gallery's windows of the application's common parts: the pictures and the common controls.

#include "Gallery.h"

#include "AppImages.h"
#include "AppLook.h"
#include "BDTableRowView.h"
#include "BackgroundViews.h"
#include "ButtonTextColor.h"
#include "GRProgressIndicator.h"
#include "NSWindowsAbout.h"
#include "RMSecondaryScroller.h"
#include "ZZProgressView.h"
#include "NSLanguageText.h"
#include "NSMessageBox.h"
#include "TextFormat.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The edition a picture belongs to by its name; -1 for pictures of every edition.
int PictureEdition(const QString& name)
{
    // The token must be set off on both sides: "open_en.png" matches, while "screen.png" doesn't,
    // as a letter stands before its "en".
    static const QRegularExpression en(QStringLiteral("[_-]en[_.-]"));
    static const QRegularExpression cf(QStringLiteral("[_-]cf[_.-]"));
    static const QRegularExpression cn(QStringLiteral("_cn_"));
    static const QRegularExpression perEdition(
        QStringLiteral("^(deviceSalvane|iTunesSalvane|iCloudSalvane|QQ-online)"));
    // The first match decides. The cf test has to come before the prefixes, or
    // "iTunesSalvane_cf.png" would go to edition 1 instead of 2; a listed prefix with neither en
    // nor cf falls to 1.
    if (en.match(name).hasMatch()) return 0;
    if (cf.match(name).hasMatch()) return 2;
    if (cn.match(name).hasMatch() || perEdition.match(name).hasMatch()) return 1;
    return -1;
}

// A sheet of pictures with their names, laid out in rows.
class PictureSheet : public QWidget {
public:
    // Places the cells once, from left to right and wrapping at the given width, then fixes the
    // sheet's size; paintEvent only draws what was placed here.
    PictureSheet(const QStringList& names, qreal scale, int width) : scale_(scale)
    {
        const int pad = 10;
        int x = pad;
        int y = pad;
        int rowHeight = 0;
        for (const QString& name : names) {
            const QSize natural = AppImageSize(name);
            // A name without a valid size still gets a place of 32 by 32, so that a missing
            // picture has room for its warning colour.
            const QSize size = natural.isValid() ? natural * scale : QSize(32, 32);
            // The minimum leaves room for a name under a small picture. At width 1100, cells of
            // 200 start at 10, 220, 430, 640 and 850; a sixth would run from 1060 to 1260, so it
            // wraps.
            const int cellW = std::max(size.width(), 180) + 2 * pad;
            const int cellH = size.height() + 34;
            // Without the second test, a cell wider than the sheet would wrap even at the start of
            // a row and leave an extra gap above it.
            if (x + cellW > width && x > pad) {
                x = pad;
                y += rowHeight + pad;
                rowHeight = 0;
            }
            cells_.push_back({name, QRect(x, y, cellW, cellH), size});
            x += cellW + pad;
            rowHeight = std::max(rowHeight, cellH);
        }
        // No wrap closes the last row, so its height is added here. With no names the sheet is 20
        // high.
        setFixedSize(width, y + rowHeight + pad);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColor::PanelGrey());
        QFont small = font();
        small.setPixelSize(11);
        p.setFont(small);
        for (const Cell& c : cells_) {
            p.fillRect(c.rect, QColor(228, 232, 236));
            const QPixmap pix = AppPixmap(c.name, c.size);
            const QPoint at(c.rect.x() + (c.rect.width() - c.size.width()) / 2, c.rect.y() + 8);
            if (!pix.isNull()) {
                p.drawPixmap(at, pix);
            } else {
                p.fillRect(QRect(at, c.size), Qt::magenta);  // a missing picture shows loudly
            }
            p.setPen(AppColor::Text());
            // QRect::bottom() is y + height - 1. For a picture 40 high the cell is 74 high, the
            // picture ends at y + 48 and the name's band starts at y + 51, so the two don't touch.
            p.drawText(QRect(c.rect.x(), c.rect.bottom() - 22, c.rect.width(), 18), Qt::AlignCenter, c.name);
        }
    }

private:
    struct Cell {
        QString name;
        QRect rect;
        QSize size;
    };
    std::vector<Cell> cells_;
    qreal scale_;
};

// Splits the picture table: with editionPictures set it gives the names of the given edition,
// otherwise those that belong to no single one. In the second case the edition is ignored, which
// is why the icon sheets pass 0.
QStringList Pictures(bool editionPictures, int edition)
{
    QStringList names;
    for (const AppImageEntry& e : AppImageTable()) {
        const QString name = QString::fromLatin1(e.name);
        const int own = PictureEdition(name);
        if (editionPictures ? own == edition : own < 0) names << name;
    }
    return names;
}

const GalleryRegistration kPictureButtons("pictures-buttons", [](const GalleryContext& ctx) {
    return GalleryShot{std::make_unique<PictureSheet>(Pictures(true, ctx.edition), 1.0, 1100)};
});
const GalleryRegistration kPictureIcons("pictures-icons", [](const GalleryContext&) {
    return GalleryShot{std::make_unique<PictureSheet>(Pictures(false, 0), 1.0, 1100)};
});
const GalleryRegistration kPictureIcons2x("pictures-icons-2x", [](const GalleryContext&) {
    return GalleryShot{std::make_unique<PictureSheet>(Pictures(false, 0), 2.0, 1400)};
});

// A message box bound to an owner window, showing one message (the box is a child window of the
// owner, which the gallery deletes after the shot).
GalleryShot MessageBoxShot(const std::function<void(NSMessageBox&)>& post)
{
    auto owner = std::make_unique<QWidget>();
    auto* box = new NSMessageBox(owner.get());
    box->InitData(owner.get());
    post(*box);
    box->Update();
    // The box is named as the window, so the picture shows it without its owner. The raw pointer
    // stays good, because moving the unique_ptr doesn't move the widget it owns.
    return GalleryShot(std::move(owner), box);
}

const GalleryRegistration kMessageError("message-box-error", [](const GalleryContext&) {
    return MessageBoxShot([](NSMessageBox& box) {
        box.MessageBoxError(NSLanguageText::TitleText("BackUpFailureTitle"), NSLanguageText::TitleText("ok"));
    });
});
const GalleryRegistration kMessageEncrypted("message-box-encrypted", [](const GalleryContext&) {
    return MessageBoxShot([](NSMessageBox& box) { box.EncryptedInfo(); });
});
const GalleryRegistration kMessageOpen("message-box-open", [](const GalleryContext&) {
    return MessageBoxShot([](NSMessageBox& box) {
        box.MessageBoxOpen(FormatText(NSLanguageText::TitleText("SalvaneSavePath"),
                                      QStringLiteral("/home/anna/Recovered/iPhone 2024-05-01")),
                           NSLanguageText::TitleText("open"), NSLanguageText::TitleText("cancel"),
                           QStringLiteral("/home/anna/Recovered"));
    });
});
const GalleryRegistration kMessageSaveStopped("message-box-save-stopped", [](const GalleryContext&) {
    return MessageBoxShot([](NSMessageBox& box) {
        box.MessageBoxOpen(FormatText(NSLanguageText::TitleText("SalvaneSaveStopped"), 1, 3,
                                      QStringLiteral("/home/anna/Recovered/iPhone 2024-05-01")),
                           NSLanguageText::TitleText("open"), NSLanguageText::TitleText("cancel"),
                           QStringLiteral("/home/anna/Recovered/iPhone 2024-05-01"));
    });
});
const GalleryRegistration kMessageUnknown("message-box-unknown", [](const GalleryContext&) {
    return MessageBoxShot([](NSMessageBox& box) {
        box.MessageBoxUnknown(NSLanguageText::TitleText("NotBackUpFile"), NSLanguageText::TitleText("ok"));
    });
});

// The About window (one window for the whole run: not deleted by the gallery).
const GalleryRegistration kAbout("about-window", [](const GalleryContext& ctx) {
    NSWindowsAbout* about = NSWindowsAbout::shareInstance();
    // The same window comes back for each edition, so its language has to be set on every call and
    // not just when it is first made.
    about->SetLanguage(ctx.edition);
    GalleryShot shot;
    // The shot's owner stays null, so releasing it after the picture deletes nothing.
    shot.window = about;
    return shot;
});

// A panel in the results page's grey holding the given widgets one below the other.
std::unique_ptr<QWidget> Panel(const std::vector<QWidget*>& widgets, int width)
{
    auto panel = std::make_unique<NSViewColorGray>();
    auto* layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    for (QWidget* w : widgets) {
        // The panel owns the widget from here on; callers hand over plain pointers and must not
        // delete them.
        w->setParent(panel.get());
        layout->addWidget(w);
    }
    // The height is read once the layout holds every widget. The explicit resize also sets
    // WA_Resized, which keeps Render from calling adjustSize and losing the given width.
    panel->resize(width, panel->sizeHint().height());
    return panel;
}

const GalleryRegistration kScanProgress("progress-bar-scan", [](const GalleryContext&) {
    auto* scanning = new ZZProgressView;
    scanning->setFixedHeight(30);
    scanning->setProgress(42.7, NSLanguageText::TitleText("PROGRESSTXT_SMS"));
    auto* starting = new ZZProgressView;
    starting->setFixedHeight(30);
    auto* stopped = new ZZProgressView;
    stopped->setFixedHeight(30);
    stopped->ShowTitle(NSLanguageText::TitleText("ScanStop"));
    auto* complete = new ZZProgressView;
    complete->setFixedHeight(30);
    complete->setProgress(100, NSLanguageText::TitleText("ScanComplete"));
    // Listed in the order of a scan, not of creation: untouched, at 42.7, stopped, complete.
    return GalleryShot(Panel({starting, scanning, stopped, complete}, 640));
});

const GalleryRegistration kProgressIndicator("progress-indicator", [](const GalleryContext&) {
    // As the guide page shows it: over the download picture, in the run button's place.
    auto* download = new QLabel;
    download->setFixedSize(AppImageSize(u"v6-download_bt.png"));
    download->setPixmap(AppPixmap(u"v6-download_bt.png"));
    auto* onPicture = new GRProgressIndicator(download);
    // The label's width is already valid here because setFixedSize has run; taking 32 off it
    // leaves 16 free on either side.
    onPicture->setGeometry(16, 14, download->width() - 32, 12);
    onPicture->setDoubleValue(64);
    auto* plain = new GRProgressIndicator;
    plain->setDoubleValue(35);
    auto* animated = new GRProgressIndicator;
    animated->setDoubleValue(80);
    animated->startAnimation();
    // The frames are stepped by hand, so the band stands at the same step in every run, whatever
    // the machine's speed.
    for (int i = 0; i < 6; ++i) animated->AdvanceFrame();
    auto* sweeping = new GRProgressIndicator;
    sweeping->setIndeterminate(true);
    sweeping->startAnimation();
    for (int i = 0; i < 20; ++i) sweeping->AdvanceFrame();
    // This comes after startAnimation because only timers that exist at the time of the call are
    // found. No events are run in between, so no tick can add to the frames stepped above.
    GalleryHoldTimers(animated);
    GalleryHoldTimers(sweeping);
    return GalleryShot(Panel({download, plain, animated, sweeping}, 360));
});

// A contacts-like table with the application's row look: one selected row in light blue.
QTableView* SampleTable(QWidget* parent, std::optional<QColor> selection)
{
    auto* model = new QStandardItemModel(0, 3, parent);
    model->setHorizontalHeaderLabels({NSLanguageText::UiText("ContactNameCell"), NSLanguageText::UiText("ContactPhone"),
                                      NSLanguageText::UiText("ContactEmail")});
    const char* rows[][3] = {{"Anna Berger", "+44 20 7946 0018", "anna@example.com"},
                             {"张伟", "+86 138 0013 8000", "zhang.wei@example.com"},
                             {"陳美玲", "+852 5123 4567", "meiling@example.com"},
                             {"Oliver Smith", "+1 202 555 0143", ""},
                             {"María López", "+34 612 345 678", "maria@example.com"}};
    for (const auto& r : rows) {
        QList<QStandardItem*> items;
        for (const char* cell : r) items << new QStandardItem(QString::fromUtf8(cell));
        model->appendRow(items);
    }
    // Row 3 is Oliver Smith. His e-mail cell is empty, so colouring two cells is enough.
    model->item(3, 0)->setForeground(AppColor::DeletedRed());  // a deleted record
    model->item(3, 1)->setForeground(AppColor::DeletedRed());
    auto* view = new QTableView(parent);
    view->setModel(model);
    // A view doesn't take ownership of its delegate, so the delegate is made a child of the view
    // to live exactly as long as it.
    auto* rowsLook = new BDTableRowView(view);
    rowsLook->setColor(selection);
    view->setItemDelegate(rowsLook);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setShowGrid(false);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setColumnWidth(0, 150);
    view->setColumnWidth(1, 170);
    // This has to follow setModel, which gives the view a new, empty selection. Row 1 is the
    // second person in the list.
    view->selectRow(1);
    // Allows 30 for the header plus the five rows: with sections of 30 that makes 180. The 5 must
    // follow the length of rows, or the table is cut off or shows a gap.
    view->setFixedHeight(30 + 5 * view->verticalHeader()->defaultSectionSize());
    return view;
}

const GalleryRegistration kTableRows("table-rows", [](const GalleryContext&) {
    auto panel = std::make_unique<NSViewColorWhite>();
    auto* layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(SampleTable(panel.get(), std::nullopt));
    // Differs from the table above in the selection colour alone, so the two can be compared in
    // one picture.
    layout->addWidget(SampleTable(panel.get(), AppColor::White()));
    panel->resize(560, panel->sizeHint().height());
    return GalleryShot(std::move(panel));
});

const GalleryRegistration kBackdrops("background-views", [](const GalleryContext&) {
    auto panel = std::make_unique<NSViewColorGray>();
    auto* grid = new QGridLayout(panel.get());
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(12);
    auto* title = new TitleViewBackgroundView;
    title->setFixedHeight(40);
    grid->addWidget(title, 0, 0, 1, 4);
    const std::vector<QWidget*> views = {new NSViewColorWhite, new NSViewColorWhitebox, new NSViewColorGraybox,
                                         new GrayColorView};
    for (int i = 0; i < 4; ++i) {
        views[i]->setFixedSize(110, 70);
        grid->addWidget(views[i], 1, i);
    }
    // Thumbnails: a picture in the box, its name below it.
    const char* pictures[] = {"photo_logo.png", "video_logo.png", "VoiceAttachment_logo.png", "contact_logo.png"};
    for (int i = 0; i < 4; ++i) {
        auto* item = new ThumbnailItemView;
        item->setFixedSize(110, 120);
        auto* picture = new QLabel(item);
        picture->setGeometry(4, 6, 102, 86);
        picture->setAlignment(Qt::AlignCenter);
        picture->setPixmap(AppPixmap(QString::fromLatin1(pictures[i]), QSize(48, 48)));
        // Pads the number to six digits with zeros: the first name is "000001.jpg".
        auto* name = new QLabel(QStringLiteral("%1.jpg").arg(i + 1, 6, 10, QLatin1Char('0')), item);
        name->setGeometry(0, 94, 110, 22);
        name->setAlignment(Qt::AlignCenter);
        grid->addWidget(item, 2, i);
    }
    const std::vector<QWidget*> rows = {new NSTableRowViewWhite, new NSTableRowViewGray, new NSTableRowViewWhitebox,
                                        new NSTableRowViewGraybox};
    for (int i = 0; i < 4; ++i) {
        rows[i]->setFixedHeight(28);
        // Grid rows 0 to 2 hold the title, the boxes and the thumbnails, so these fill rows 3 to
        // 6, each across all four columns.
        grid->addWidget(rows[i], 3 + i, 0, 1, 4);
    }
    panel->resize(panel->sizeHint());
    return GalleryShot(std::move(panel));
});

const GalleryRegistration kScroller("overlay-scroller", [](const GalleryContext&) {
    auto holder = std::make_unique<QWidget>();
    auto* area = new QScrollArea(holder.get());
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new NSViewColorWhite;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int i = 0; i < 30; ++i) {
        // The casts give both branches one common type, which the conditional operator needs for
        // two unrelated pointer types.
        auto* row =
            i % 2 ? static_cast<QWidget*>(new NSTableRowViewGray) : static_cast<QWidget*>(new NSTableRowViewWhite);
        row->setFixedHeight(32);
        rows->addWidget(row);
    }
    area->setWidget(content);
    // The content follows the area's width but keeps the height its rows need: 30 rows of 32 make
    // 960, in a view of 260, so there are 700 pixels to scroll.
    area->setWidgetResizable(true);
    holder->resize(320, 260);
    area->setGeometry(holder->rect());
    auto* scroller = new RMSecondaryScroller(area);
    scroller->setObservedScrollView(area);
    // The scroll range is settled by the layout, which runs when the window is shown and its
    // events are handled. Setting the value before that would work on a range not yet known.
    holder->show();
    QCoreApplication::processEvents();
    scroller->setFloatValue(0.35);
    return GalleryShot(std::move(holder));
});

}  // namespace
