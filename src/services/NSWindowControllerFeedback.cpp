/*
 * Collects a message and a contact and hands them to a sender function on a worker thread, so the
 * window stays responsive during the request. SubmitButtonEvent checks the text, locks the button
 * and starts the thread; OnSent takes the outcome back on the window's thread, unlocks the button
 * and reports through the message panel. sending_ spans the two and keeps it to one request at a
 * time. A sender must therefore not touch widgets.
 */
#include "NSWindowControllerFeedback.h"

#include "ServiceWindows.h"
#include "app/NSLanguageText.h"
#include "services/UserActionAnalysis/UserActionAnalysis.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

NSWindowControllerFeedback* NSWindowControllerFeedback::shareInstance()
{
    // A deleted window clears the pointer, and the next call makes a new one with the default
    // sender.
    static QPointer<NSWindowControllerFeedback> instance;
    if (!instance) instance = new NSWindowControllerFeedback();
    return instance;
}

NSWindowControllerFeedback::NSWindowControllerFeedback(Sender sender, QWidget* parent)
    : QWidget(parent, Qt::Window), sender_(std::move(sender))
{
    // An empty function selects the real client. It answers kNoServer without sending when no
    // server is configured, so OnSent can tell that case from a failed post.
    if (!sender_) {
        sender_ = [](const QString& content, const QString& contact) {
            UserActionAnalysis* client = UserActionAnalysis::shareInstance();
            return client->IsConfigured() ? client->Feedback(content, contact) : kNoServer;
        };
    }
    setWindowTitle(NSLanguageText::UiText("FeedbackMenu"));
    setFixedSize(480, 400);

    TitleText = new QLabel(this);
    TitleText->setFont(HeadingFont(TitleText->font()));
    TitleText->setWordWrap(true);
    ContentTitleText = new QLabel(this);
    ContactTitleText = new QLabel(this);
    Content = new QPlainTextEdit(this);
    Contact = new QLineEdit(this);
    SubmitButton = new QPushButton(this);
    CloesButton = new QPushButton(this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SubmitButton);
    buttons->addWidget(CloesButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(TitleText);
    layout->addSpacing(6);
    layout->addWidget(ContentTitleText);
    layout->addWidget(Content, 1);
    layout->addWidget(ContactTitleText);
    layout->addWidget(Contact);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    // The message panel: a small window of its own, so it can show after this one closed.
    ShowPanel = new QDialog(this);
    ShowPanel->setWindowTitle(NSLanguageText::UiText("FeedbackMenu"));
    ShowPanel->setMinimumWidth(300);
    InfoText = new QLabel(ShowPanel);
    InfoText->setWordWrap(true);
    InfoText->setAlignment(Qt::AlignCenter);
    OK_Button = new QPushButton(ShowPanel);
    auto* panel = new QVBoxLayout(ShowPanel);
    panel->setContentsMargins(20, 18, 20, 14);
    panel->addWidget(InfoText);
    panel->addWidget(OK_Button, 0, Qt::AlignHCenter);

    connect(SubmitButton, &QPushButton::clicked, this, &NSWindowControllerFeedback::SubmitButtonEvent);
    connect(CloesButton, &QPushButton::clicked, this, &NSWindowControllerFeedback::CloesButtonEvent);
    connect(OK_Button, &QPushButton::clicked, ShowPanel, &QDialog::close);
}

// Later showings skip windowDidLoad, so a draft left in the fields is still there after closing
// and reopening.
void NSWindowControllerFeedback::showWindow()
{
    if (!loaded_) {
        loaded_ = true;
        windowDidLoad();
    }
    ShowInFront(this);
}

void NSWindowControllerFeedback::windowDidLoad()
{
    SetLanguage();
    Content->clear();
    Contact->clear();
    ShowPanel->close();
}

void NSWindowControllerFeedback::SetLanguage()
{
    TitleText->setText(NSLanguageText::TitleText("ControllerFeedbackTitle"));
    ContentTitleText->setText(NSLanguageText::TitleText("ControllerFeedbackContentTitle"));
    ContactTitleText->setText(NSLanguageText::TitleText("ControllerFeedbackContact"));
    Contact->setPlaceholderText(NSLanguageText::TitleText("ContactPlaceholderString"));
    SubmitButton->setText(NSLanguageText::UiText("ControllerFeedbackSubmitBt"));
    CloesButton->setText(NSLanguageText::UiText("ControllerFeedbackCloesBt"));
}

void NSWindowControllerFeedback::SubmitButtonEvent()
{
    if (sending_) return;
    const QString content = Content->toPlainText();
    // Tested before sending_ is set, so this early return leaves the button usable. The contact
    // may stay empty.
    if (content.isEmpty()) {
        ShowMessageInfo(NSLanguageText::TitleText("inputSuggest"));
        return;
    }
    const QString contact = Contact->text();
    sending_ = true;
    SubmitButton->setEnabled(false);
    // The post waits for the server (at most its time-out) on a thread of its own; the outcome
    // comes back to this window through the thread's end, which Qt delivers on the main thread.
    auto accepted = std::make_shared<int>(0);
    // The lambda owns copies of the sender and the texts and shares the result, so its captures
    // stay valid even if the window is gone.
    QThread* worker =
        QThread::create([sender = sender_, content, contact, accepted] { *accepted = sender(content, contact); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With this window as context the call is dropped if the window has gone; otherwise it reads
    // the result after the worker wrote it, so the plain int needs no lock.
    connect(worker, &QThread::finished, this, [this, accepted] { OnSent(*accepted); });
    worker->start();
}

void NSWindowControllerFeedback::OnSent(int outcome)
{
    // Above 0 means accepted, so kNoServer must not be positive or its message below would never
    // show.
    const bool accepted = outcome > 0;
    sending_ = false;
    SubmitButton->setEnabled(true);
    if (accepted) {
        close();
        // Emptied after success, so the next showing starts blank: windowDidLoad will not run
        // again.
        Content->clear();
        Contact->clear();
        ShowMessageInfo(NSLanguageText::TitleText("suggestOK"));
    } else {
        // What the person typed stays, so nothing is lost and a retry is one press.
        ShowMessageInfo(NSLanguageText::TitleText(outcome == kNoServer ? "suggestNoServer" : "suggestFail"));
    }
    emit sent(accepted);
}

void NSWindowControllerFeedback::CloesButtonEvent() { close(); }

void NSWindowControllerFeedback::ShowMessageInfo(const QString& message)
{
    OK_Button->setText(NSLanguageText::TitleText("ok"));
    InfoText->setText(message);
    // The messages differ in length, so the panel is fitted after the text is set.
    ShowPanel->adjustSize();
    ShowInFront(ShowPanel);
}
