#pragma once
// The media pages of the results window: photos (category 0), videos (1), voice recordings (4)
// and the attachment pages of SMS (2), notes (3) and WeChat (14). Each shows its files as
// thumbnail grids grouped by day, newest day first, with a header per day whose box selects the
// day; the attachment pages have two grids, pictures and other media, switched by a two-segment
// control, and count and select across both.
//
// The page is logic without widgets and implements the category page contract
// (results/NSSalvaneCategoryPage.h); CreateView makes its widget (NSSalvaneMediaPageView.h).
//
//   the results page      StartUpdateUI, AddSalvaneFile (whole delivery, main thread), ClearData,
//                         AllSelect / ClearSelect (every file of every grid, hidden ones too),
//                         SearchKey (file names, both grids), SaveSelection (a copy of the
//                         selected files for the save thread)
//   the person            SetFileSelected (an item's box), SetDaySelected (a day header's box),
//                         AllSelectButtonEvent (the page's box: every shown file), SelectTabViewEvent
//
// Reports: UpdateSalvaneFileNum(category, files of every grid) once per delivery; after each
// selection the person makes on the page, ViewisAllSelect(category, every file of every grid is
// selected). Media pages have no deleted-only filter.
//
// Saving: the files go into the folder of the page's "SavePCData" text ("Photo", "Video",
// "Music"; "SMSAppttachment", "MemoAppttachment", "WXAppttachment"), copied as stored; the
// attachment pages convert WeChat voice messages (MediaSave.h).

#include <QList>
#include <QString>

#include <memory>
#include <vector>

#include "MediaDayList.h"
#include "results/NSSalvaneCategoryPage.h"

// The kind of item a grid shows its files with.
enum class MediaItemKind {
    Photo,  // the picture's thumbnail; a click previews it
    Video,  // a play button (a poster frame when one can be had); plays video and audio
    Music,  // a voice icon and a play button
};

class NSSalvaneMediaPage : public NSSalvaneCategoryPage {
    Q_OBJECT

public:
    // grids: the item kind of each grid (one, or two for the attachment pages).
    NSSalvaneMediaPage(long category, std::vector<MediaItemKind> grids, QObject* parent = nullptr);
    ~NSSalvaneMediaPage() override;

    // ---- the contract -----------------------------------------------------------------------
    void StartUpdateUI() override;
    void AddSalvaneFile(const SalvaneDelivery& delivery) override;
    void ClearData() override;
    void SetMissingFiles(qint64 count) override;
    QString StatusText() const override;
    unsigned long RecordCount() const override;
    unsigned long ShownCount() const override;
    bool GetShowDeleteFile() const override { return false; }
    void SetShowDeleteFile(bool) override {}
    void SearchKey(const QString& text) override;
    QString GetSearchKey() const override { return Key; }
    void AllSelect() override;
    void ClearSelect() override;
    bool isSelectData() const override;
    bool AllSelectButtonState() const override;
    void AllSelectButtonEvent(bool on) override;
    SalvaneSaveJob SaveSelection() const override;
    QWidget* CreateView(QWidget* parent) override;

    // ---- grids ------------------------------------------------------------------------------
    int GridCount() const { return int(Grids.size()); }
    MediaItemKind GridKind(int grid) const { return Kinds[size_t(grid)]; }
    const MediaDayList& Grid(int grid) const { return Grids[size_t(grid)]; }
    // The "ui" text key of a grid's segment ("AttachmentPhoto", "AttachmentVideo"); "" for a page
    // with one grid.
    QString SegmentKey(int grid) const;
    // The grid on screen: the segment chosen (0 at first; kept through scans and searches).
    int CurrentGrid() const { return nCurrentGrid; }
    void SelectTabViewEvent(int segment);
    // A grid's own text instead of its files: "ScanNotData" when the page has files but this grid
    // has none; "" otherwise.
    QString GridStatusText(int grid) const;

    // What the page says of the files of its category that the backup lists but this copy of it
    // lacks ("MissingFilesText" with their number), above the grids and the status text alike; ""
    // when none are missing. Kept until the next scan starts or the page is cleared.
    QString MissingText() const;

    // The header text of a shown day: "2016-05-01 (3)", the number counting the day's shown files
    // (during a search the matches only); the unknown day shows the "Title" text "UnknownDay".
    QString HeaderText(int grid, qsizetype shownDay) const;
    bool DayAllSelected(int grid, qsizetype shownDay) const { return Grid(grid).ShownDayAllSelected(shownDay); }
    bool IsFileSelected(int grid, qsizetype record) const { return Grid(grid).IsSelected(record); }

    // The person ticked or unticked an item's box (the record is the grid's record index).
    void SetFileSelected(int grid, qsizetype record, bool on);
    // The person ticked or unticked a day header's box: that day's shown files.
    void SetDaySelected(int grid, qsizetype shownDay, bool on);

    // The "SavePCData" key of the save folder.
    QString SaveFolderKey() const;
    // Whether saving converts WeChat voice messages (the attachment pages).
    bool ConvertsVoice() const;

signals:
    // Around every change of what a grid shows (a delivery, ClearData, a search).
    void GridAboutToReset(int grid);
    void GridReset(int grid);
    // Ticks changed in a grid: on one shown day (shownDay >= 0) or anywhere (-1).
    void SelectionChanged(int grid, qsizetype shownDay);
    void CurrentGridChanged(int grid);

private:
    enum class Phase { Idle, Loading, Loaded };

    template <class Change>
    void ResetGrids(Change change);
    void ReportSelection();
    qsizetype SelectedTotal() const;

    std::vector<MediaItemKind> Kinds;
    std::vector<MediaDayList> Grids;
    Phase ePhase = Phase::Idle;
    int nCurrentGrid = 0;
    unsigned long AllSelectNum = 0;  // files of the last delivery
    qint64 Missing = 0;              // files listed but missing from the copy (SetMissingFiles)
    QString Key;
};

// The pages of the Parts' names, each a media page of its category.
class NSSalvanePhotoView : public NSSalvaneMediaPage {
public:
    explicit NSSalvanePhotoView(QObject* parent = nullptr);
};
class NSSalvaneVideoView : public NSSalvaneMediaPage {
public:
    explicit NSSalvaneVideoView(QObject* parent = nullptr);
};
class NSSalvaneMusicView : public NSSalvaneMediaPage {
public:
    explicit NSSalvaneMusicView(QObject* parent = nullptr);
};
// category: 2 (SMS attachments), 3 (note attachments) or 14 (WeChat attachments).
class NSSalvaneAttachmentView : public NSSalvaneMediaPage {
public:
    explicit NSSalvaneAttachmentView(long category, QObject* parent = nullptr);
};
