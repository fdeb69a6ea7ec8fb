// The gallery's windows of the online services: the update window (newer version, could not
// check), the feedback window and its message, and the desktop product's download window (offer
// and download under way).

#include "Gallery.h"

#include "GRProgressIndicator.h"
#include "NSDownloadPackageView.h"
#include "NSLanguageText.h"
#include "NSWindowControllerCheckUpdateApp.h"
#include "NSWindowControllerFeedback.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <memory>

namespace {

// An update window in the state after its check, without asking any server.
std::unique_ptr<NSWindowControllerCheckUpdateApp> UpdateWindow(bool newer)
{
    NSWindowControllerCheckUpdateApp::Options options;  // no address: nothing is sent
    options.version = QStringLiteral("2.0");
    auto window = std::make_unique<NSWindowControllerCheckUpdateApp>(options);
    // The state that follows a check is set by hand, since no check runs here: button texts, the
    // waiting indicator hidden, and a title chosen by newer.
    window->UpdateAppButton->setText(NSLanguageText::UiText("CheckUpdateUpdateAppBt"));
    window->CloesButton->setText(NSLanguageText::UiText("CheckUpdateCloesBt"));
    window->LoadingShow->hide();
    window->NewVersionTitle->setText(
        NSLanguageText::TitleText(newer ? "CheckUpdateNewVersionTitle" : "CheckUpdateFailTitle"));
    // The release notes are filled in for both shots, but the visibility set below decides whether
    // they are seen.
    window->UpdateInfo->setPlainText(
        QStringLiteral("2.1.0\n- Faster scans of large backups\n- WeChat voice messages saved as MP3\n"
                       "- Deleted notes recovered with their attachments"));
    // After a failed check there is nothing to describe or install, so the notes and the update
    // button are both hidden, while the title and the close button stay.
    window->UpdateInfo->setVisible(newer);
    window->UpdateAppButton->setVisible(newer);
    return window;
}

// Both update shots come from the same helper and differ only in its argument, so a change in
// UpdateWindow shows up in both pictures.
const GalleryRegistration kUpdateNewer("update-newer",
                                       [](const GalleryContext&) { return GalleryShot(UpdateWindow(true)); });

const GalleryRegistration kUpdateFailed("update-could-not-check",
                                        [](const GalleryContext&) { return GalleryShot(UpdateWindow(false)); });

// The window gets a sender that ignores its two texts and returns 0, so no feedback leaves the
// program whichever shot uses it.
std::unique_ptr<NSWindowControllerFeedback> FeedbackWindow()
{
    auto window = std::make_unique<NSWindowControllerFeedback>([](const QString&, const QString&) { return 0; });
    window->showWindow();
    return window;
}

// Edition 0 gets an English message, every other edition a Chinese one. The contact address is the
// same in all of them.
const GalleryRegistration kFeedback("feedback", [](const GalleryContext& ctx) {
    auto window = FeedbackWindow();
    window->Content->setPlainText(ctx.edition == 0 ? QStringLiteral("The saved contacts miss their phone numbers.")
                                                   : QStringLiteral("保存的联系人缺少电话号码。"));
    window->Contact->setText(QStringLiteral("someone@example.com"));
    return GalleryShot(std::move(window));
});

const GalleryRegistration kFeedbackMessage("feedback-message", [](const GalleryContext&) {
    auto window = FeedbackWindow();
    window->ShowMessageInfo(NSLanguageText::TitleText("suggestFail"));
    // The panel is read before the window is moved. Inside the call below, the order in which the
    // arguments are evaluated is not fixed, and a moved-from unique_ptr is null. Moving hands over
    // ownership only, so the panel's address stays valid.
    QWidget* panel = window->ShowPanel;
    return GalleryShot(std::move(window), panel);
});

// Builds the window at its offer. The two folders are named so that they should not exist, which
// keeps the programs and downloads of the machine running the gallery out of the picture.
std::unique_ptr<NSDownloadPackageView> DownloadWindow()
{
    DownloadPackageLogic::Environment env;
    env.applicationFolders = {QStringLiteral("/nonexistent-gallery-applications")};
    env.downloadsFolder = QStringLiteral("/nonexistent-gallery-downloads");
    auto window = std::make_unique<NSDownloadPackageView>(env);
    window->DownloadPackage(QStringLiteral("https://example.com/desktop.bin"), QStringLiteral("Desktop Data Recovery"));
    return window;
}

const GalleryRegistration kDownloadOffer("download-offer",
                                         [](const GalleryContext&) { return GalleryShot(DownloadWindow()); });

const GalleryRegistration kDownloadRunning("download-running", [](const GalleryContext&) {
    // The look of a download under way: the bar in the button's place.
    auto window = DownloadWindow();
    // The download is never started. The widgets are switched over by hand, from the button to the
    // bar.
    window->RunButton->hide();
    // The bar's parent is shown, not just the bar, because a Qt child stays invisible as long as
    // its parent is hidden.
    window->Progress->parentWidget()->show();
    window->Progress->setDoubleValue(40);
    // The frame is advanced after the value is set, so the bar is drawn from the new value without
    // waiting for an animation tick.
    window->Progress->AdvanceFrame();
    return GalleryShot(std::move(window));
});

}  // namespace
