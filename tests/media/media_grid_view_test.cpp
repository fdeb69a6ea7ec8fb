// The media page's widget driven by the mouse: a click on an item's name ticks it, on a day
// header's box ticks the day, on a picture or a play button opens the preview; the attachment
// page's segments switch the grids; the page's box selects what is shown; the status text stands
// in for the grids while loading. Layout: cells in rows as wide as the view, a header per day.

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "MediaDayModel.h"
#include "MediaGridView.h"
#include "MediaFixtures.h"
#include "NSLanguageText.h"
#include "TextFormat.h"
#include "NSSalvaneMediaPage.h"
#include "NSSalvaneMediaPageView.h"
#include "ThumbnailLoader.h"
#include "results/SalvaneCategory.h"

namespace {

using mediatest::StoredFiles;

using Opened = mediatest::RecordingPreviews;

void Click(MediaGridView* grid, const QPoint& at) { QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at); }

QModelIndex FileIndex(MediaDayModel* model, int day, int item) { return model->index(item, 0, model->index(day, 0)); }

class GridViewTest : public ::testing::Test {
protected:
    StoredFiles Backup;
    Opened Previews;
    ThumbnailLoader Loader{[](const QString&) { return QImage(); }, 1};
    mediatest::Reports Sent;
    AudioPatternTest IsAudio = [](const QString& s) { return s == "*.m4a;"; };

    // The page's widget, shown at 800 x 600, and the page loading.
    std::unique_ptr<NSSalvaneMediaPageView> Show(NSSalvaneMediaPage& page)
    {
        auto view = std::make_unique<NSSalvaneMediaPageView>(page, nullptr, &Previews, &Loader, IsAudio);
        view->resize(800, 600);
        view->show();
        page.StartUpdateUI();
        return view;
    }
};

TEST_F(GridViewTest, ClicksTickFilesAndDaysAndOpenPictures)
{
    NSSalvanePhotoView page;
    page.setDelegate(&Sent);
    const auto shown = Show(page);
    NSSalvaneMediaPageView& view = *shown;
    EXPECT_EQ(view.StatusLabel()->text(), NSLanguageText::TitleText("ScanLoading"));
    QList<NSDeletedFile> files;
    for (int i = 0; i < 8; ++i)
        files << Backup.Add(QStringLiteral("%1.jpg").arg(i + 1, 6, 10, QChar('0')), "x", QDate(2016, 5, i < 6 ? 2 : 1));
    page.AddSalvaneFile(files);
    MediaGridView* grid = view.GridView(0);
    MediaDayModel* model = view.Model(0);
    QCoreApplication::processEvents();
    ASSERT_GE(grid->Columns(), 4);
    // Layout: the fifth file of the first day begins the second row when four fit, and every cell
    // is found again where it is drawn.
    for (int item = 0; item < 6; ++item) {
        const QRect r = grid->visualRect(FileIndex(model, 0, item));
        EXPECT_EQ(grid->indexAt(r.center()), FileIndex(model, 0, item)) << item;
        EXPECT_EQ(r.size(), QSize(MediaGridView::kCellWidth, MediaGridView::kCellHeight));
    }
    EXPECT_EQ(grid->indexAt(grid->visualRect(model->index(1, 0)).center()), model->index(1, 0));

    // The name's box of the first file.
    Click(grid, MediaItemDelegate::CheckRect(grid->visualRect(FileIndex(model, 0, 0))).center());
    EXPECT_TRUE(page.IsFileSelected(0, 0));
    EXPECT_EQ(Sent.Selections.back(), (std::pair<long, bool>{salvane::kPhoto, false}));
    // The second day's header box.
    Click(grid, MediaItemDelegate::HeaderCheckRect(grid->visualRect(model->index(1, 0))).center());
    EXPECT_TRUE(page.DayAllSelected(0, 1));
    EXPECT_EQ(model->data(model->index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(page.Grid(0).SelectedCount(), 3);
    // The picture opens the preview and ticks nothing.
    Click(grid, MediaItemDelegate::BoxRect(grid->visualRect(FileIndex(model, 0, 2))).center());
    EXPECT_EQ(Previews.Calls, QStringList{"photo 000003.jpg"});
    EXPECT_EQ(page.Grid(0).SelectedCount(), 3);
    // The page's box: every file shown.
    view.AllSelectBox()->click();
    EXPECT_TRUE(page.Grid(0).AllSelected());
    EXPECT_TRUE(view.AllSelectBox()->isChecked());
    EXPECT_EQ(Sent.Selections.back(), (std::pair<long, bool>{salvane::kPhoto, true}));
    // Unticking a file of a full day unticks its header.
    Click(grid, MediaItemDelegate::CheckRect(grid->visualRect(FileIndex(model, 1, 1))).center());
    EXPECT_FALSE(page.DayAllSelected(0, 1));
    EXPECT_FALSE(view.AllSelectBox()->isChecked());
}

// Files the backup lists but the copy lacks: the page says how many above its grids, whether it
// has files of its own or none, until the next scan starts.
TEST_F(GridViewTest, ThePageSaysHowManyListedFilesTheCopyLacks)
{
    const QString missing = FormatText(NSLanguageText::TitleText("MissingFilesText"), 128);
    ASSERT_TRUE(missing.contains("128"));
    struct Case {
        const char* Name;
        int Files;
        qint64 Missing;
        QString Text;
    };
    const Case cases[] = {
        {"none missing", 2, 0, QString()},
        {"some missing beside files", 2, 128, missing},
        {"every file missing", 0, 128, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        NSSalvanePhotoView page;
        page.setDelegate(&Sent);
        const auto shown = Show(page);
        NSSalvaneMediaPageView& view = *shown;
        if (c.Missing > 0) page.SetMissingFiles(c.Missing);
        QList<NSDeletedFile> files;
        for (int i = 0; i < c.Files; ++i) files << Backup.Add(QStringLiteral("m%1.jpg").arg(i), "x");
        page.AddSalvaneFile(files);
        EXPECT_EQ(page.MissingText(), c.Text);
        EXPECT_EQ(view.MissingLabel()->text(), c.Text);
        EXPECT_EQ(view.MissingLabel()->isVisible(), !c.Text.isEmpty());
        EXPECT_EQ(view.StatusLabel()->isVisible(), c.Files == 0);
        page.StartUpdateUI();  // the next scan
        EXPECT_EQ(page.MissingText(), QString());
        EXPECT_FALSE(view.MissingLabel()->isVisible());
    }
}

TEST_F(GridViewTest, TheAttachmentPageSwitchesGridsAndItsItemsPlay)
{
    NSSalvaneAttachmentView page(salvane::kSMSAttachment);
    const auto shown = Show(page);
    NSSalvaneMediaPageView& view = *shown;
    page.AddSalvaneFile(SalvaneAttachments{{Backup.Add("000001.jpg", "p")},
                                           {Backup.Add("000001.mov", "v"), Backup.Add("000002.m4a", "a")}});
    ASSERT_NE(view.SegmentButton(1), nullptr);
    EXPECT_EQ(view.SegmentButton(0)->text(), NSLanguageText::UiText("AttachmentPhoto"));
    EXPECT_TRUE(view.SegmentButton(0)->isChecked());
    view.SegmentButton(1)->click();
    EXPECT_EQ(page.CurrentGrid(), 1);
    EXPECT_TRUE(view.SegmentButton(1)->isChecked());
    QCoreApplication::processEvents();
    MediaGridView* grid = view.GridView(1);
    ASSERT_TRUE(grid->isVisible());
    EXPECT_FALSE(view.GridView(0)->isVisible());
    MediaDayModel* model = view.Model(1);
    Click(grid, MediaItemDelegate::BoxRect(grid->visualRect(FileIndex(model, 0, 0))).center());
    Click(grid, MediaItemDelegate::BoxRect(grid->visualRect(FileIndex(model, 0, 1))).center());
    EXPECT_EQ(Previews.Calls, (QStringList{"video 000001.mov", "audio 000002.m4a"}));
    // A header of the media grid ticks media files only.
    Click(grid, MediaItemDelegate::HeaderCheckRect(grid->visualRect(model->index(0, 0))).center());
    EXPECT_EQ(page.Grid(1).SelectedCount(), 2);
    EXPECT_EQ(page.Grid(0).SelectedCount(), 0);
}

}  // namespace
