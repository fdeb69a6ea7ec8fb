#pragma once
// The widget of a media page: the page's select-all box, the two-segment switch of the attachment
// pages ("AttachmentPhoto", "AttachmentVideo"), the thumbnail grids, and the page's status text
// ("ScanLoading", "ScanNotData") in place of the grids while it has one. It keeps nothing of its own:
// it follows the page's signals and hands clicks to the page; a click on a picture or a play button
// opens the matching preview.

#include <QWidget>

#include <vector>

#include "MediaPlayDispatch.h"

class MediaDayModel;
class MediaGridView;
class NSSalvaneMediaPage;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class ThumbnailLoader;

class NSSalvaneMediaPageView : public QWidget {
    Q_OBJECT

public:
    // previews: null for the application's windows; loader: null for the application's;
    // isAudio: the file-type test (the application's when empty).
    NSSalvaneMediaPageView(NSSalvaneMediaPage& page, QWidget* parent = nullptr, IMediaPreviews* previews = nullptr,
                           ThumbnailLoader* loader = nullptr, AudioPatternTest isAudio = {});

    MediaGridView* GridView(int grid) const { return Grids[size_t(grid)]; }
    MediaDayModel* Model(int grid) const { return Models[size_t(grid)]; }
    QCheckBox* AllSelectBox() const { return pBox; }
    QLabel* StatusLabel() const { return pStatus; }
    QLabel* MissingLabel() const { return pMissing; }
    QPushButton* SegmentButton(int grid) const
    {
        return grid < int(Segments.size()) ? Segments[size_t(grid)] : nullptr;
    }

private:
    void Follow();
    void Preview(int grid, const QModelIndex& index);

    NSSalvaneMediaPage& Page;
    IMediaPreviews* pPreviews;
    AudioPatternTest IsAudio;
    QCheckBox* pBox = nullptr;
    QLabel* pStatus = nullptr;
    QLabel* pMissing = nullptr;            // MissingText, hidden when there is none
    QStackedWidget* pStack = nullptr;      // 0 status, 1 grids
    QStackedWidget* pGridStack = nullptr;  // one page per grid
    std::vector<MediaGridView*> Grids;
    std::vector<MediaDayModel*> Models;
    std::vector<QStackedWidget*> GridPages;  // the grid, or its own status text
    std::vector<QLabel*> GridStatus;
    std::vector<QPushButton*> Segments;
};
