#pragma once
// The feedback window: the person writes a suggestion or problem report and, optionally, how to
// be contacted, and sends both to the statistics server. The post runs on a worker thread, so the
// window never freezes; the send button is disabled meanwhile. Accepted: the window closes, its
// fields are emptied and the message panel says "suggestOK". Not accepted: the window stays open
// with what was typed and the panel says "suggestFail", or "suggestNoServer" where no feedback
// server is configured (nothing was tried). Empty content is refused ("inputSuggest").
//
//   NSWindowControllerFeedback::shareInstance()->showWindow();

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class NSWindowControllerFeedback : public QWidget {
    Q_OBJECT

public:
    // Posts a feedback record and waits for the answer (run on a worker thread): 1 accepted,
    // kNoServer when no server is configured, else 0.
    using Sender = std::function<int(const QString& content, const QString& contact)>;
    static constexpr int kNoServer = -1;

    // The one window (main thread), posting through the shared statistics client.
    static NSWindowControllerFeedback* shareInstance();

    explicit NSWindowControllerFeedback(Sender sender = {}, QWidget* parent = nullptr);

    void showWindow();
    void SubmitButtonEvent();
    void CloesButtonEvent();
    void ShowMessageInfo(const QString& message);

    bool sending() const { return sending_; }

    QLabel* TitleText = nullptr;
    QLabel* ContentTitleText = nullptr;
    QLabel* ContactTitleText = nullptr;
    QPlainTextEdit* Content = nullptr;
    QLineEdit* Contact = nullptr;
    QPushButton* SubmitButton = nullptr;
    QPushButton* CloesButton = nullptr;
    QDialog* ShowPanel = nullptr;
    QPushButton* OK_Button = nullptr;
    QLabel* InfoText = nullptr;

signals:
    // The outcome of a send: true accepted.
    void sent(bool accepted);

private:
    void windowDidLoad();
    void SetLanguage();
    void OnSent(int outcome);

    Sender sender_;
    bool loaded_ = false;
    bool sending_ = false;
};
