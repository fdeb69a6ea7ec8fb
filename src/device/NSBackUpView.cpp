/*
 * Shows the state of a BackUpPageLogic as a title, an explanation and one animation frame. The
 * start methods only forward to the logic; its changed signal runs Render, which reads the whole
 * state again. The frames are loaded once, when the page is built.
 */
#include "NSBackUpView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "DevicePageLook.h"
#include "app/AppImages.h"
#include "app/AppLook.h"
#include "app/Configuration.h"
#include "app/NSLanguageText.h"

namespace {

std::vector<QPixmap> LoadFrames()
{
    std::vector<QPixmap> frames;
    // A picture that cannot be loaded is skipped, so the indexes have no gaps and the logic is
    // given the number of frames really present.
    for (const QString& name : AppImageSequence(QStringLiteral("progress"))) {
        QPixmap frame = AppPixmap(name);
        if (!frame.isNull()) frames.push_back(frame);
    }
    return frames;
}

}  // namespace

// imagesGif must stay declared before Logic: members are initialised in declaration order, and
// Logic takes the size of the filled list.
NSBackUpView::NSBackUpView(DeviceManage& manage, QWidget* parent)
    : QWidget(parent), imagesGif(LoadFrames()), Logic(manage, int(imagesGif.size()))
{
    const qint64 edition = Configuration::shareInstance()->getLanguage();
    ProgreImageView = new QLabel(this);
    ProgreImageView->setAlignment(Qt::AlignCenter);
    ProgreImageView->setMinimumHeight(130);
    ProgressText = new QLabel(this);
    ProgressText->setAlignment(Qt::AlignCenter);
    ProgressText->setFont(AppFont(edition, 20, true));
    ExplainText = new QLabel(NSLanguageText::TitleText("BackUpExplainTitle"), this);
    ExplainText->setAlignment(Qt::AlignCenter);
    ExplainText->setWordWrap(true);
    ExplainText->setStyleSheet(devicepage::SecondaryTextStyle());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(120, 20, 120, 20);
    layout->addStretch(2);
    layout->addWidget(ProgreImageView);
    layout->addSpacing(24);
    layout->addWidget(ProgressText);
    layout->addSpacing(8);
    layout->addWidget(ExplainText);
    layout->addStretch(3);

    connect(&Logic, &BackUpPageLogic::changed, this, &NSBackUpView::Render);
    // Fills the labels for the first time, before any signal has come.
    Render();
}

void NSBackUpView::StartBackUp(const DeviceInfoPtr& device, const CategorySelection& selection)
{
    Logic.StartBackUp(device, selection);
}

void NSBackUpView::StartAnalyze(const DeviceInfoPtr& device, const CategorySelection& selection)
{
    Logic.StartAnalyze(device, selection);
}

void NSBackUpView::Render()
{
    ProgressText->setText(NSLanguageText::TitleText(Logic.IsAnalyzing() ? "AnalyzeDataTitle" : "BackUpDataTitle"));
    ExplainText->setVisible(Logic.ExplainVisible());
    const int frame = Logic.Frame();
    // With no frames loaded every index fails this test, and the picture is cleared.
    if (frame >= 0 && frame < int(imagesGif.size())) {
        ProgreImageView->setPixmap(imagesGif[size_t(frame)]);
    } else {
        ProgreImageView->clear();
    }
}
