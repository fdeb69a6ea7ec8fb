#pragma once
// The message box: the one way a window or page tells the user about a problem or asks a short
// question. A small window of its own (not modal) with an icon, a text and one or two buttons.
//
// Each owner (main window, results page, ...) makes one box, binds it with InitData and becomes
// its delegate. Any thread may then post messages; each is handed over whole, as one value, into
// a queue. The box's 0.5 s timer on the main thread shows the next waiting message once no message
// is on screen, so every message posted is shown, in the order posted, and the answer to a message
// always concerns the message on screen. A message posted before InitData is dropped.
//
//   box_ = std::make_unique<NSMessageBox>();
//   box_->InitData(this);
//   box_->setDelegate(this);                    // an NSMessageBoxDelegate
//   box_->MessageBoxError(NSLanguageText::TitleText("BackUpFailureTitle"),
//                         NSLanguageText::TitleText("ok"));     // one button: the second one
//   box_->MessageBoxOpen(text, NSLanguageText::TitleText("open"), NSLanguageText::TitleText("cancel"),
//                        folder);               // first button -> MessageOpenEvent(folder)
//
// Answers (main thread, to the delegate while one is set):
//   first button:  kind 4 -> MessageOpenEvent(path); kind 5 -> opens the edition's tutorial page
//                  (also without a delegate); otherwise OKMessageEvent.
//   second button: CancelEvent when the message has two buttons, otherwise OKMessageEvent.
//   close button:  CloesMessage.
// Every answer hides the window; the next waiting message follows at the next tick.
//
// The box must outlive every thread that posts to it (an owner with a save thread ends that thread
// before the box goes). Texts are shown as plain text (never as markup). A text that is a null QString keeps the text
// shown before (the other fields of the message still change); an empty title hides a button.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

class QCloseEvent;
class QLabel;
class QPushButton;
class QTimer;

// One message, as posted.
struct MessageBoxMessage {
    enum Icon { kInfo = 1, kError = 2, kUnknown = 3 };  // other values keep the icon on screen
    enum Kind : qint64 { kPlain = 1, kOpenPath = 4, kEncrypted = 5 };

    std::optional<QString> text;  // none keeps the text on screen
    QString button1;              // title of the first button; empty hides it
    QString button2;              // title of the second button; empty hides it
    int icon = kInfo;
    qint64 kind = kPlain;
    QString path;  // kind 4: handed to MessageOpenEvent

    bool operator==(const MessageBoxMessage&) const = default;
};

enum class MessageBoxAnswer { Ok, Cancel, Open, Tutorial };

// What pressing button 1 or 2 of a message means.
MessageBoxAnswer AnswerOfButton(const MessageBoxMessage& message, int button);

// The picture of an icon number: "message_info.png", "message_error.png", "message_unknown.png";
// "" for any other number.
QString MessageBoxIconName(int icon);

// The answers a box reports to its owner. Every operation may be left as it is.
class NSMessageBoxDelegate {
public:
    virtual ~NSMessageBoxDelegate() = default;
    virtual void CloesMessage() {}
    virtual void OKMessageEvent() {}
    virtual void CancelEvent() {}
    virtual void MessageOpenEvent(const QString& path) {}
};

class NSMessageBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTickMs = 500;

    explicit NSMessageBox(QWidget* parent = nullptr);
    ~NSMessageBox() override;

    // Binds the box to its owner (main thread): drops every waiting message, starts the timer and
    // hides the window. With no owner the window is never shown; messages are still taken from the
    // queue by the timer. The owner is not kept alive by the box.
    void InitData(QWidget* owner);

    // The receiver of the answers; not owned, it must outlive the box or be cleared.
    void setDelegate(NSMessageBoxDelegate* delegate) { delegate_ = delegate; }
    NSMessageBoxDelegate* delegate() const { return delegate_; }

    // Messages; any thread.
    void MessageBoxInfo(const QString& text, const QString& first, const QString& second);
    void MessageBoxError(const QString& text, const QString& first, const QString& second);
    void MessageBoxUnknown(const QString& text, const QString& first, const QString& second);
    void MessageBoxInfo(const QString& text, const QString& button);     // second button only
    void MessageBoxError(const QString& text, const QString& button);    // second button only
    void MessageBoxUnknown(const QString& text, const QString& button);  // second button only
    void MessageBoxOpen(const QString& text, const QString& first, const QString& second, const QString& path);
    // The encrypted-backup message: "IsEncryptedTitle" (or the text given) with the buttons
    // "Tutorial" and "ok".
    void EncryptedInfo();
    void EncryptedInfo(const QString& text);
    void Post(const MessageBoxMessage& message);

    // The timer's action (main thread): shows the next waiting message when none is on screen.
    void Update();
    // The buttons and the window's close button (main thread).
    void Bt1Event();
    void Bt2Event();
    void CloseMessageBox();

    // What is on screen: the message last shown while the window is visible.
    std::optional<MessageBoxMessage> shownMessage() const;
    std::size_t waitingMessages() const;
    QPushButton* bt1() const { return bt1_; }
    QPushButton* bt2() const { return bt2_; }
    QString contentText() const;
    QString iconName() const { return iconName_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Show(const MessageBoxMessage& message);
    void Answer(int button);

    QPushButton* bt1_ = nullptr;
    QPushButton* bt2_ = nullptr;
    QLabel* content_ = nullptr;
    QLabel* icon_ = nullptr;
    QTimer* updateTimer_ = nullptr;
    QString iconName_;
    QPointer<QWidget> owner_;
    bool bound_ = false;
    NSMessageBoxDelegate* delegate_ = nullptr;
    std::optional<MessageBoxMessage> shown_;

    mutable std::mutex mutex_;
    bool accepting_ = false;  // InitData has run: posted messages are kept
    std::deque<MessageBoxMessage> waiting_;
};
