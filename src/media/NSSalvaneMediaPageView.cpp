/*
 * Builds the widget of a media page and keeps it in step with the page object. The constructor
 * makes a grid, a model and a status label for each grid of the page, then connects the page's two
 * change signals to Follow, which rereads the page's whole state. Clicks on the segments and the
 * select-all box go to the page; a preview request from a grid goes through Preview to the photo
 * or the play dispatch. The vectors of grids, models, holders and labels share one index, the
 * page's grid number.
 */
#include "NSSalvaneMediaPageView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "MediaDayModel.h"
#include "MediaGridView.h"
#include "MediaPreview.h"
#include "NSSalvaneMediaPage.h"
#include "app/NSLanguageText.h"

NSSalvaneMediaPageView::NSSalvaneMediaPageView(NSSalvaneMediaPage& page, QWidget* parent, IMediaPreviews* previews,
                                               ThumbnailLoader* loader, AudioPatternTest isAudio)
    : QWidget(parent), Page(page), pPreviews(previews), IsAudio(std::move(isAudio))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(10, 6, 10, 0);
    // With a single grid there is nothing to switch, so Segments stays empty and SegmentButton(0)
    // gives null.
    if (page.GridCount() > 1) {
        auto* group = new QButtonGroup(this);
        group->setExclusive(true);
        for (int g = 0; g < page.GridCount(); ++g) {
            auto* segment = new QPushButton(NSLanguageText::UiText(page.SegmentKey(g)), this);
            segment->setCheckable(true);
            segment->setMinimumWidth(110);
            segment->setFocusPolicy(Qt::NoFocus);
            // Two halves of one control: rounded on the outer ends, the chosen one filled.
            const char* corners = g == 0 ? "border-top-left-radius: 4px; border-bottom-left-radius: 4px;"
                                         : "border-top-right-radius: 4px; border-bottom-right-radius: 4px;";
            segment->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #9FB8CF; padding: 4px 14px; "
                                                  "background: white; color: #333333; %1 } "
                                                  "QPushButton:checked { background: #A8E1FE; }")
                                       .arg(QLatin1String(corners)));
            segment->setChecked(g == page.CurrentGrid());
            // The button's id is its grid number, which idClicked passes on to SelectTabViewEvent.
            group->addButton(segment, g);
            Segments.push_back(segment);
            bar->addWidget(segment);
        }
        bar->setSpacing(0);
        // idClicked answers clicks only, so the setChecked calls in Follow do not come back to the
        // page as a new selection.
        connect(group, &QButtonGroup::idClicked, this, [this](int id) { Page.SelectTabViewEvent(id); });
    }
    bar->addStretch(1);
    pBox = new QCheckBox(NSLanguageText::UiText("AllSelectBt"), this);
    bar->addWidget(pBox);
    column->addLayout(bar);
    pMissing = new QLabel(this);
    pMissing->setObjectName(QStringLiteral("MissingFiles"));
    pMissing->setWordWrap(true);
    pMissing->setContentsMargins(10, 0, 10, 0);
    pMissing->setStyleSheet(QStringLiteral("color: #A33A00;"));
    column->addWidget(pMissing);
    // Connected to clicked and not toggled: Follow changes the box with setChecked, which would
    // emit toggled and send the page's own state back to it as a command.
    connect(pBox, &QCheckBox::clicked, this, [this](bool on) { Page.AllSelectButtonEvent(on); });

    pStack = new QStackedWidget(this);
    pStatus = new QLabel(this);
    pStatus->setAlignment(Qt::AlignCenter);
    pStatus->setWordWrap(true);
    // The order of adding fixes the indices Follow uses: the status label is 0, the stack of grids
    // 1.
    pStack->addWidget(pStatus);
    pGridStack = new QStackedWidget(this);
    pStack->addWidget(pGridStack);
    column->addWidget(pStack, 1);

    for (int g = 0; g < page.GridCount(); ++g) {
        auto* holder = new QStackedWidget(pGridStack);
        auto* view = new MediaGridView(holder);
        auto* model = new MediaDayModel(page, g, loader, view);
        view->setModel(model);
        auto* status = new QLabel(holder);
        status->setAlignment(Qt::AlignCenter);
        // Here the grid comes first: holder page 0 is the grid, page 1 its own status text, the
        // reverse of pStack.
        holder->addWidget(view);
        holder->addWidget(status);
        pGridStack->addWidget(holder);
        Grids.push_back(view);
        Models.push_back(model);
        GridPages.push_back(holder);
        GridStatus.push_back(status);
        // g is captured by value, so each view reports its own grid number after the loop has
        // moved on.
        connect(view, &MediaGridView::PreviewRequested, this,
                [this, g](const QModelIndex& index) { Preview(g, index); });
    }
    connect(&page, &NSSalvaneCategoryPage::LookChanged, this, &NSSalvaneMediaPageView::Follow);
    connect(&page, &NSSalvaneMediaPage::CurrentGridChanged, this, &NSSalvaneMediaPageView::Follow);
    // The signals report later changes only; this call fills in the state the page already has.
    Follow();
}

// Sets everything from the page instead of working out what changed, so both signals can share it
// and an extra call does no harm.
void NSSalvaneMediaPageView::Follow()
{
    const QString missing = Page.MissingText();
    pMissing->setText(missing);
    pMissing->setVisible(!missing.isEmpty());
    const QString status = Page.StatusText();
    pStatus->setText(status);
    pStack->setCurrentIndex(status.isEmpty() ? 1 : 0);
    // Select-all is disabled while the status text stands in place of the grids.
    pBox->setEnabled(status.isEmpty());
    pBox->setChecked(Page.AllSelectButtonState());
    pGridStack->setCurrentIndex(Page.CurrentGrid());
    for (int g = 0; g < Page.GridCount(); ++g) {
        const QString own = Page.GridStatusText(g);
        GridStatus[size_t(g)]->setText(own);
        GridPages[size_t(g)]->setCurrentIndex(own.isEmpty() ? 0 : 1);
        // The bound covers the single-grid page, which has no segments. In an exclusive group the
        // checked button ignores setChecked(false): going from grid 0 to 1, the call for segment 0
        // does nothing, and checking segment 1 then releases it.
        if (g < int(Segments.size())) Segments[size_t(g)]->setChecked(g == Page.CurrentGrid());
    }
}

// Opens the preview for one item, chosen by the kind of its grid; an index for which the model has
// no file opens nothing.
void NSSalvaneMediaPageView::Preview(int grid, const QModelIndex& index)
{
    const NSFileData* file = Models[size_t(grid)]->FileAt(index);
    if (!file) return;
    IMediaPreviews& previews = pPreviews ? *pPreviews : MediaPreview::Windows();
    if (Page.GridKind(grid) == MediaItemKind::Photo) {
        SelectPhotoEvent(*file, previews);
    } else {
        // An empty IsAudio tests as false, so the default file-type test takes its place; photos
        // need no such test.
        PlayButtonEvent(*file, previews, IsAudio ? IsAudio : DefaultAudioPatternTest());
    }
}
