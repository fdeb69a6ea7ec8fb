/*
 * Holds the logic of a media page: it loads a scan's files into one or two grids grouped by day,
 * searches and selects in them, and packs the selection into a save job. StartUpdateUI begins the
 * loading phase and AddSalvaneFile ends it. Loading, clearing and searching run inside ResetGrids,
 * so that listeners hear of them before and after, while ticks send SelectionChanged. The
 * selection itself lives in the grids; the page compares its sum with the size of the last
 * delivery to report whether everything is selected.
 */
#include "NSSalvaneMediaPage.h"

#include <algorithm>

#include "MediaSave.h"
#include "NSSalvaneMediaPageView.h"
#include "app/NSLanguageText.h"
#include "app/TextFormat.h"
#include "results/SalvaneCategory.h"
#include "results/SalvanePageFactory.h"

// Kinds is declared before Grids and so is built first. Grids takes its size from the member, as
// the parameter has been moved from by then; swapping the two declarations would break this.
NSSalvaneMediaPage::NSSalvaneMediaPage(long category, std::vector<MediaItemKind> grids, QObject* parent)
    : NSSalvaneCategoryPage(category, parent), Kinds(std::move(grids)), Grids(Kinds.size())
{
}

NSSalvaneMediaPage::~NSSalvaneMediaPage() = default;

// Runs a change between the two signals, sent for every grid even if just one is altered. All
// announcements go out before the change because a single change may touch each grid.
template <class Change>
void NSSalvaneMediaPage::ResetGrids(Change change)
{
    for (int g = 0; g < GridCount(); ++g) emit GridAboutToReset(g);
    change();
    for (int g = 0; g < GridCount(); ++g) emit GridReset(g);
}

// Drops the selection, the search and the missing count of the former scan; files already in the
// grids stay until a delivery or ClearData replaces them.
void NSSalvaneMediaPage::StartUpdateUI()
{
    AllSelectNum = 0;
    for (MediaDayList& grid : Grids) grid.SelectAll(false);
    for (int g = 0; g < GridCount(); ++g) emit SelectionChanged(g, -1);
    // Without a search the shown files do not change here, so the grids need no reset.
    if (!Key.isEmpty()) {
        Key.clear();
        ResetGrids([&] {
            for (MediaDayList& grid : Grids) grid.Search(QString());
        });
    }
    ePhase = Phase::Loading;
    Missing = 0;
    emit LookChanged();
}

void NSSalvaneMediaPage::AddSalvaneFile(const SalvaneDelivery& delivery)
{
    ResetGrids([&] {
        // The number of grids decides which kind of delivery is expected. The other kind loads as
        // empty lists, so old files do not stay on the page.
        if (GridCount() == 1) {
            const auto* files = std::get_if<QList<NSDeletedFile>>(&delivery);
            Grids[0].Load(files ? *files : QList<NSDeletedFile>());
        } else {
            const auto* att = std::get_if<SalvaneAttachments>(&delivery);
            Grids[0].Load(att ? att->Pictures : QList<NSDeletedFile>());
            Grids[1].Load(att ? att->Media : QList<NSDeletedFile>());
        }
        // Set inside the change, so that whoever handles GridReset already sees the loaded phase
        // and no search key.
        Key.clear();
        ePhase = Phase::Loaded;
    });
    AllSelectNum = 0;
    emit LookChanged();
    if (NSSalvaneDataUpdateDelegate* d = delegate()) {
        // Counts the files of every grid; ReportSelection later compares the selection with this
        // number.
        AllSelectNum = RecordCount();
        d->UpdateSalvaneFileNum(Category(), AllSelectNum);
    }
}

// Empties the grids but leaves the phase alone: a page that was loaded then shows the no-data
// text, one that never scanned stays blank.
void NSSalvaneMediaPage::ClearData()
{
    ResetGrids([&] {
        for (MediaDayList& grid : Grids) grid.Clear();
        Key.clear();
    });
    AllSelectNum = 0;
    Missing = 0;
    emit LookChanged();
}

void NSSalvaneMediaPage::SetMissingFiles(qint64 count)
{
    // A negative count is taken as none. AddSalvaneFile leaves this value alone, so it may be set
    // before or after the delivery.
    Missing = std::max<qint64>(count, 0);
    emit LookChanged();
}

QString NSSalvaneMediaPage::MissingText() const
{
    return Missing > 0 ? FormatText(NSLanguageText::TitleText("MissingFilesText"), Missing) : QString();
}

QString NSSalvaneMediaPage::StatusText() const
{
    switch (ePhase) {
    case Phase::Idle: return QString();
    case Phase::Loading: return NSLanguageText::TitleText("ScanLoading");
    case Phase::Loaded: return RecordCount() > 0 ? QString() : NSLanguageText::TitleText("ScanNotData");
    }
    // Reached only by a value outside the enum. The switch has no default, so that compilers can
    // warn when a new phase is not handled.
    return QString();
}

QString NSSalvaneMediaPage::GridStatusText(int grid) const
{
    // When the whole page is empty StatusText already says so, and this text stays blank. With 5
    // pictures and no other media, only grid 1 gets it. Count is used rather than ShownCount, so a
    // search without matches does not bring it up.
    if (ePhase != Phase::Loaded || RecordCount() == 0 || Grid(grid).Count() > 0) return QString();
    return NSLanguageText::TitleText("ScanNotData");
}

unsigned long NSSalvaneMediaPage::RecordCount() const
{
    unsigned long n = 0;
    for (const MediaDayList& grid : Grids) n += static_cast<unsigned long>(grid.Count());
    return n;
}

unsigned long NSSalvaneMediaPage::ShownCount() const
{
    unsigned long n = 0;
    for (const MediaDayList& grid : Grids) n += static_cast<unsigned long>(grid.ShownCount());
    return n;
}

qsizetype NSSalvaneMediaPage::SelectedTotal() const
{
    qsizetype n = 0;
    for (const MediaDayList& grid : Grids) n += grid.SelectedCount();
    return n;
}

void NSSalvaneMediaPage::SearchKey(const QString& text)
{
    // The grids are given the lower-case form and GetSearchKey returns it too: "IMG" becomes
    // "img".
    const QString key = text.toLower();
    const bool was = !Key.isEmpty();
    Key = key;
    // Going back to an empty key needs a reset as well, to bring the hidden files back; empty
    // after empty does not. Key is already set, so listeners see the new one during the reset.
    if (!key.isEmpty() || was) {
        ResetGrids([&] {
            for (MediaDayList& grid : Grids) grid.Search(key);
        });
    }
    emit LookChanged();
}

// Sends no ViewisAllSelect, unlike AllSelectButtonEvent: this call comes from the results page,
// not from a tick made on this page.
void NSSalvaneMediaPage::AllSelect()
{
    for (MediaDayList& grid : Grids) grid.SelectAll(true);
    for (int g = 0; g < GridCount(); ++g) emit SelectionChanged(g, -1);
    emit LookChanged();
}

void NSSalvaneMediaPage::ClearSelect()
{
    for (MediaDayList& grid : Grids) grid.SelectAll(false);
    for (int g = 0; g < GridCount(); ++g) emit SelectionChanged(g, -1);
    emit LookChanged();
}

bool NSSalvaneMediaPage::isSelectData() const { return SelectedTotal() > 0; }

bool NSSalvaneMediaPage::AllSelectButtonState() const
{
    bool any = false;
    for (const MediaDayList& grid : Grids) {
        // A grid with nothing shown has no say: with all 3 pictures ticked and no other media the
        // box is on. If no grid shows anything, the result is false.
        if (grid.ShownCount() == 0) continue;
        if (!grid.ShownAllSelected()) return false;
        any = true;
    }
    return any;
}

void NSSalvaneMediaPage::AllSelectButtonEvent(bool on)
{
    // Touches shown files only; what a search hides keeps its ticks.
    for (MediaDayList& grid : Grids) grid.SelectShown(on);
    for (int g = 0; g < GridCount(); ++g) emit SelectionChanged(g, -1);
    emit LookChanged();
    ReportSelection();
}

void NSSalvaneMediaPage::ReportSelection()
{
    if (NSSalvaneDataUpdateDelegate* d = delegate()) {
        // Compares with all delivered files, not the shown ones: if a search shows 4 of 10 files
        // and only those are ticked, 4 against 10 reports false.
        d->ViewisAllSelect(Category(), static_cast<unsigned long>(SelectedTotal()) == AllSelectNum);
    }
}

void NSSalvaneMediaPage::SetFileSelected(int grid, qsizetype record, bool on)
{
    if (grid < 0 || grid >= GridCount()) return;
    // A second tick of a file already selected changes nothing and reports nothing.
    if (!Grids[size_t(grid)].SetSelected(record, on)) return;
    qsizetype day = -1, index = -1;
    // A file hidden by the search has no shown place; -1 then tells listeners that the change may
    // be anywhere in the grid.
    if (!Grids[size_t(grid)].ShownPlaceOf(record, &day, &index)) day = -1;
    emit SelectionChanged(grid, day);
    emit LookChanged();
    ReportSelection();
}

void NSSalvaneMediaPage::SetDaySelected(int grid, qsizetype shownDay, bool on)
{
    // The grid number is tested first because Grid() indexes the vector without a check of its
    // own.
    if (grid < 0 || grid >= GridCount() || shownDay < 0 || shownDay >= Grid(grid).ShownDayCount()) return;
    Grids[size_t(grid)].SelectShownDay(shownDay, on);
    emit SelectionChanged(grid, shownDay);
    emit LookChanged();
    ReportSelection();
}

void NSSalvaneMediaPage::SelectTabViewEvent(int segment)
{
    // Out-of-range segments go to the nearest grid: 5 becomes 1 with two grids, and a page with
    // one grid stays at 0. The clamp needs at least one grid, or its upper bound would lie below
    // the lower one.
    const int g = std::clamp(segment, 0, GridCount() - 1);
    if (g == nCurrentGrid) return;
    nCurrentGrid = g;
    emit CurrentGridChanged(g);
}

QString NSSalvaneMediaPage::SegmentKey(int grid) const
{
    if (GridCount() < 2) return QString();
    return grid == 0 ? QStringLiteral("AttachmentPhoto") : QStringLiteral("AttachmentVideo");
}

QString NSSalvaneMediaPage::HeaderText(int grid, qsizetype shownDay) const
{
    const MediaDayList& list = Grid(grid);
    QString key = list.ShownDayKey(shownDay);
    if (key.isEmpty()) key = NSLanguageText::TitleText("UnknownDay");
    return QStringLiteral("%1 (%2)").arg(key).arg(list.ShownDaySize(shownDay));
}

QString NSSalvaneMediaPage::SaveFolderKey() const
{
    // These are lookup keys for the folder text, so their spelling must match the "SavePCData"
    // entries exactly.
    switch (Category()) {
    case salvane::kPhoto: return QStringLiteral("Photo");
    case salvane::kVideo: return QStringLiteral("Video");
    case salvane::kMusic: return QStringLiteral("Music");
    case salvane::kSMSAttachment: return QStringLiteral("SMSAppttachment");
    case salvane::kMemoAttachment: return QStringLiteral("MemoAppttachment");
    case salvane::kWXAttachment: return QStringLiteral("WXAppttachment");
    default: return QStringLiteral("Appttachment");
    }
}

// Two grids stand for an attachment page here, so a new page type with two grids would convert
// voices as well.
bool NSSalvaneMediaPage::ConvertsVoice() const { return GridCount() > 1; }

SalvaneSaveJob NSSalvaneMediaPage::SaveSelection() const
{
    // With nothing selected the job is empty, so no folder is made.
    if (!isSelectData()) return {};
    // One copy of the selection, sized once (a save may take tens of thousands of files).
    qsizetype selected = 0;
    for (const MediaDayList& grid : Grids) selected += grid.SelectedCount();
    QList<NSFileData> files;
    files.reserve(selected);
    for (const MediaDayList& grid : Grids) grid.AppendSelectedFiles(files);
    const QString folder = NSLanguageText::SavePCData(SaveFolderKey());
    const bool convert = ConvertsVoice();
    // Everything is captured by value and the page itself is not, so the job can run on another
    // thread while the page changes or goes away. The folder text is also fixed now, not when the
    // save runs.
    return [files, folder, convert](const QString& root) { return SaveMediaFiles(root, folder, files, convert); };
}

NSSalvanePhotoView::NSSalvanePhotoView(QObject* parent)
    : NSSalvaneMediaPage(salvane::kPhoto, {MediaItemKind::Photo}, parent)
{
}

NSSalvaneVideoView::NSSalvaneVideoView(QObject* parent)
    : NSSalvaneMediaPage(salvane::kVideo, {MediaItemKind::Video}, parent)
{
}

NSSalvaneMusicView::NSSalvaneMusicView(QObject* parent)
    : NSSalvaneMediaPage(salvane::kMusic, {MediaItemKind::Music}, parent)
{
}

// Several categories share this class, hence the parameter. The order of kinds matters:
// AddSalvaneFile loads pictures into grid 0 and other media into grid 1, and SegmentKey names them
// in that order.
NSSalvaneAttachmentView::NSSalvaneAttachmentView(long category, QObject* parent)
    : NSSalvaneMediaPage(category, {MediaItemKind::Photo, MediaItemKind::Video}, parent)
{
}

namespace {

std::unique_ptr<NSSalvaneCategoryPage> MakeMediaPage(long category)
{
    switch (category) {
    case salvane::kPhoto: return std::make_unique<NSSalvanePhotoView>();
    case salvane::kVideo: return std::make_unique<NSSalvaneVideoView>();
    case salvane::kMusic: return std::make_unique<NSSalvaneMusicView>();
    // Any category without a case of its own becomes an attachment page with two grids, so one
    // added to the list below needs a case here unless that suits it.
    default: return std::make_unique<NSSalvaneAttachmentView>(category);
    }
}

const SalvanePageEntry kPages{{salvane::kPhoto, salvane::kVideo, salvane::kSMSAttachment, salvane::kMemoAttachment,
                               salvane::kMusic, salvane::kWXAttachment},
                              &MakeMediaPage};

}  // namespace

// The view gets this page by reference, as a QObject cannot be copied.
QWidget* NSSalvaneMediaPage::CreateView(QWidget* parent) { return new NSSalvaneMediaPageView(*this, parent); }
