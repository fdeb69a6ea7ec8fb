/*
 * Queues messages from any thread and shows them one at a time in a reusable window. Post appends
 * to waiting_ under the mutex; on the main thread the timer calls Update, which takes the front
 * message and hands it to Show. A button press goes through Answer, which hides the window, has
 * AnswerOfButton translate the press and calls the delegate. The close button goes straight to
 * CloseMessageBox. InitData must run first, because it opens the queue and starts the timer.
 */
#include "NSMessageBox.h"

#include "AppImages.h"
#include "Configuration.h"
#include "NSLanguageText.h"
#include "WebLink.h"
#include "WindowPlace.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

// The first button is decided by the kind alone, the second by how many titles the message has.
// With "open" and "cancel" as titles, button 2 means Cancel; with an empty first title and "ok" as
// the second, it means Ok. Kind 5 is no exception: with both titles set, its second button gives
// Cancel.
MessageBoxAnswer AnswerOfButton(const MessageBoxMessage& message, int button)
{
    if (button == 1) {
        if (message.kind == MessageBoxMessage::kOpenPath) return MessageBoxAnswer::Open;
        if (message.kind == MessageBoxMessage::kEncrypted) return MessageBoxAnswer::Tutorial;
        return MessageBoxAnswer::Ok;
    }
    const bool two = !message.button1.isEmpty() && !message.button2.isEmpty();
    return two ? MessageBoxAnswer::Cancel : MessageBoxAnswer::Ok;
}

QString MessageBoxIconName(int icon)
{
    switch (icon) {
    case MessageBoxMessage::kInfo: return QStringLiteral("message_info.png");
    case MessageBoxMessage::kError: return QStringLiteral("message_error.png");
    case MessageBoxMessage::kUnknown: return QStringLiteral("message_unknown.png");
    default: return QString();
    }
}

namespace {

MessageBoxMessage Make(const QString& text, const QString& first, const QString& second, int icon,
                       qint64 kind = MessageBoxMessage::kPlain, const QString& path = QString())
{
    MessageBoxMessage m;
    // A null text leaves the optional unset, which Show reads as "keep the old text"; an empty but
    // non-null text is set and does clear it.
    if (!text.isNull()) m.text = text;
    m.button1 = first;
    m.button2 = second;
    m.icon = icon;
    m.kind = kind;
    m.path = path;
    return m;
}

}  // namespace

NSMessageBox::NSMessageBox(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing only hides the box, because the same window serves every later message.
    setAttribute(Qt::WA_DeleteOnClose, false);

    icon_ = new QLabel(this);
    icon_->setFixedSize(48, 48);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setTextFormat(Qt::PlainText);
    content_ = new QLabel(this);
    content_->setTextFormat(Qt::PlainText);
    content_->setWordWrap(true);
    content_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content_->setMinimumWidth(300);
    content_->setMaximumWidth(360);
    content_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bt1_ = new QPushButton(this);
    bt2_ = new QPushButton(this);
    bt2_->setDefault(true);
    for (QPushButton* b : {bt1_, bt2_}) {
        b->setMinimumWidth(88);
        b->setAutoDefault(false);
    }
    connect(bt1_, &QPushButton::clicked, this, [this] { Bt1Event(); });
    connect(bt2_, &QPushButton::clicked, this, [this] { Bt2Event(); });

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(icon_, 0, Qt::AlignTop);
    top->addWidget(content_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bt1_);
    buttons->addWidget(bt2_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 18);
    layout->setSpacing(20);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // Ties the window to the layout's size hint: the user cannot resize it, and it grows or
    // shrinks with each message's text.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Created here but left stopped; until InitData starts it, no tick takes a message from the
    // queue.
    updateTimer_ = new QTimer(this);
    updateTimer_->setInterval(kTickMs);
    connect(updateTimer_, &QTimer::timeout, this, [this] { Update(); });
}

NSMessageBox::~NSMessageBox() = default;

void NSMessageBox::InitData(QWidget* owner)
{
    {
        // Clearing and opening the queue under one lock gives a clean cut against Post on other
        // threads: a message posted earlier is dropped, one posted later is kept.
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.clear();
        accepting_ = true;
    }
    // owner_ is a QPointer and turns null when the owner is deleted; from then on Update still
    // empties the queue but shows nothing.
    owner_ = owner;
    bound_ = owner != nullptr;
    updateTimer_->start();
    hide();
}

void NSMessageBox::MessageBoxInfo(const QString& text, const QString& first, const QString& second)
{
    Post(Make(text, first, second, MessageBoxMessage::kInfo));
}
void NSMessageBox::MessageBoxError(const QString& text, const QString& first, const QString& second)
{
    Post(Make(text, first, second, MessageBoxMessage::kError));
}
void NSMessageBox::MessageBoxUnknown(const QString& text, const QString& first, const QString& second)
{
    Post(Make(text, first, second, MessageBoxMessage::kUnknown));
}
void NSMessageBox::MessageBoxInfo(const QString& text, const QString& button)
{
    // The empty first title hides button 1 and also makes AnswerOfButton report the remaining
    // button as Ok instead of Cancel.
    Post(Make(text, QString(), button, MessageBoxMessage::kInfo));
}
void NSMessageBox::MessageBoxError(const QString& text, const QString& button)
{
    Post(Make(text, QString(), button, MessageBoxMessage::kError));
}
void NSMessageBox::MessageBoxUnknown(const QString& text, const QString& button)
{
    Post(Make(text, QString(), button, MessageBoxMessage::kUnknown));
}
void NSMessageBox::MessageBoxOpen(const QString& text, const QString& first, const QString& second, const QString& path)
{
    Post(Make(text, first, second, MessageBoxMessage::kInfo, MessageBoxMessage::kOpenPath, path));
}
void NSMessageBox::EncryptedInfo() { EncryptedInfo(NSLanguageText::TitleText("IsEncryptedTitle")); }
void NSMessageBox::EncryptedInfo(const QString& text)
{
    Post(Make(text, NSLanguageText::TitleText("Tutorial"), NSLanguageText::TitleText("ok"), MessageBoxMessage::kInfo,
              MessageBoxMessage::kEncrypted));
}

void NSMessageBox::Post(const MessageBoxMessage& message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the last waiting message is compared, with all its fields. Posting A, A, B, A queues A,
    // B, A. A message already on screen has left the queue, so posting it again queues it once
    // more.
    if (!accepting_) return;
    // The same message posted again while it still waits adds nothing for the user to read.
    if (!waiting_.empty() && waiting_.back() == message) return;
    waiting_.push_back(message);
}

std::size_t NSMessageBox::waitingMessages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

// shown_ is not reset when the window hides, so visibility decides whether it still counts.
std::optional<MessageBoxMessage> NSMessageBox::shownMessage() const { return isVisible() ? shown_ : std::nullopt; }

QString NSMessageBox::contentText() const { return content_->text(); }

void NSMessageBox::Update()
{
    // This test comes before anything is taken, so messages stay queued in order while one is on
    // screen.
    if (isVisible()) return;  // the message on screen is answered first
    std::optional<MessageBoxMessage> next;
    {
        // The lock covers only the removal; threads that post do not wait while the window is laid
        // out and shown.
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.empty()) return;
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    if (!bound_ || !owner_) return;  // no owner: taken, never shown
    Show(*next);
}

void NSMessageBox::Show(const MessageBoxMessage& message)
{
    shown_ = message;
    bt1_->setVisible(!message.button1.isEmpty());
    bt1_->setText(message.button1);
    bt2_->setVisible(!message.button2.isEmpty());
    bt2_->setText(message.button2);
    const QString icon = MessageBoxIconName(message.icon);
    // An icon number without a picture leaves both the pixmap and iconName_ from the message
    // before.
    if (!icon.isEmpty()) {
        iconName_ = icon;
        icon_->setPixmap(AppPixmap(icon, QSize(48, 48)));
    }
    if (message.text) content_->setText(*message.text);
    setWindowTitle(NSLanguageText::UiText("AppName"));

    // The new texts change the size, so it is settled before the window is placed.
    adjustSize();
    // Over the middle of the owner's window, kept in front of it.
    QWidget* ownerWindow = owner_ ? owner_->window() : nullptr;
    // The owner may be the box itself or a widget inside it; the box must not be placed against,
    // or made transient for, itself.
    PlaceWindow(this, ownerWindow != this ? ownerWindow : nullptr);
    show();
    // windowHandle() is null until the native window exists, which show() ensures for the box, so
    // this link has to come after it.
    if (ownerWindow && ownerWindow != this && windowHandle() && ownerWindow->windowHandle()) {
        windowHandle()->setTransientParent(ownerWindow->windowHandle());
    }
    raise();
    activateWindow();
}

void NSMessageBox::Answer(int button)
{
    hide();
    // A press before any message was shown has nothing to answer and reaches no delegate.
    if (!shown_) return;
    // A copy, because the delegate may delete the box, or cause another message to be shown, while
    // it still reads the path it was given by reference.
    const MessageBoxMessage message = *shown_;
    const MessageBoxAnswer answer = AnswerOfButton(message, button);
    if (answer == MessageBoxAnswer::Tutorial) {
        // The tutorial opens for the person who asked for it, whoever owns the box.
        OpenWebPage(Configuration::shareInstance()->URL_Tutorial().value_or(QString()));
        // The delegate hears nothing of a tutorial request, so the Tutorial case in the switch
        // below is there only to cover every value.
        return;
    }
    NSMessageBoxDelegate* d = delegate_;  // the call may delete the box: nothing of it after
    if (!d) return;
    switch (answer) {
    case MessageBoxAnswer::Open: d->MessageOpenEvent(message.path); break;
    case MessageBoxAnswer::Cancel: d->CancelEvent(); break;
    case MessageBoxAnswer::Ok: d->OKMessageEvent(); break;
    case MessageBoxAnswer::Tutorial: break;
    }
}

void NSMessageBox::Bt1Event() { Answer(1); }

void NSMessageBox::Bt2Event() { Answer(2); }

void NSMessageBox::CloseMessageBox()
{
    // Skips Answer on purpose of meaning: closing is reported the same way for every kind and
    // chooses neither button. hide() sends no close event, so this cannot loop back through
    // closeEvent.
    hide();
    if (NSMessageBoxDelegate* d = delegate_) d->CloesMessage();
}

void NSMessageBox::closeEvent(QCloseEvent* event)
{
    event->accept();
    CloseMessageBox();
}
