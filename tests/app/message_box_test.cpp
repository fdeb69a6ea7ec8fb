// The message box: every message posted is shown, whole and in order; answers by kind and buttons.

#include "NSMessageBox.h"

#include "Configuration.h"
#include "NSLanguageText.h"
#include "WebLink.h"
#include "WidgetTestApp.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the answers, and what would be opened in the browser, as words.
class Recorder : public NSMessageBoxDelegate {
public:
    Recorder()
    {
        // The opener is global and SetWebPageOpener returns the one it replaces. The lambda holds
        // this, so the destructor has to put the earlier opener back before the recorder is gone.
        previous_ = SetWebPageOpener([this](const QUrl& url) {
            events.push_back("browser:" + url.toString().toStdString());
            return true;
        });
    }
    ~Recorder() override { SetWebPageOpener(previous_); }
    void CloesMessage() override { events.push_back("close"); }
    void OKMessageEvent() override { events.push_back("ok"); }
    void CancelEvent() override { events.push_back("cancel"); }
    void MessageOpenEvent(const QString& path) override { events.push_back("open:" + path.toStdString()); }
    std::vector<std::string> events;

private:
    WebPageOpener previous_;
};

// A box bound to an owner and a recorder. The owner is declared before the box, so it is destroyed
// after it and the pointer given to InitData stays valid for the box's whole life.
struct BoxFixture {
    QWidget owner;
    NSMessageBox box;
    Recorder recorder;
    BoxFixture()
    {
        box.InitData(&owner);
        box.setDelegate(&recorder);
    }
};

// Gives the word the recorder would note for the configured tutorial page, or an empty string when
// the configuration has no address or the address makes no valid URL.
std::string Tutorial()
{
    const QUrl url = WebPageUrl(Configuration::shareInstance()->URL_Tutorial().value_or(QString()));
    return url.isValid() ? "browser:" + url.toString().toStdString() : std::string();
}

}  // namespace

TEST(MessageBox, TwoMessagesPostedWithinOneTickAreBothShownInOrder)
{
    BoxFixture f;
    f.box.MessageBoxError("first", "OK");
    f.box.MessageBoxInfo("second", "Yes", "No");
    EXPECT_FALSE(f.box.isVisible());  // nothing before the tick

    // Calling Update() by hand stands for a timer tick, so the test decides when a message is
    // taken from the queue.
    f.box.Update();
    ASSERT_TRUE(f.box.isVisible());
    EXPECT_EQ(f.box.contentText(), "first");
    EXPECT_EQ(f.box.iconName(), "message_error.png");
    // A single button text goes to the second button and hides the first. isVisibleTo() asks about
    // the button's own state relative to the box.
    EXPECT_FALSE(f.box.bt1()->isVisibleTo(&f.box));
    EXPECT_EQ(f.box.bt2()->text(), "OK");

    f.box.Update();  // the first is still on screen: the second waits for its answer
    EXPECT_EQ(f.box.contentText(), "first");
    // The message on screen has already left the queue, so the count covers just "second".
    EXPECT_EQ(f.box.waitingMessages(), 1u);

    f.box.bt2()->click();
    // An answer hides the box but does not bring up the next message; that takes another tick.
    EXPECT_FALSE(f.box.isVisible());
    f.box.Update();
    ASSERT_TRUE(f.box.isVisible());
    EXPECT_EQ(f.box.contentText(), "second");
    EXPECT_EQ(f.box.iconName(), "message_info.png");
    EXPECT_EQ(f.box.bt1()->text(), "Yes");
    EXPECT_TRUE(f.box.bt1()->isVisibleTo(&f.box));
    EXPECT_EQ(f.box.bt2()->text(), "No");
    f.box.bt2()->click();
    // The same second button was pressed both times: alone it means ok, beside a first button it
    // means cancel.
    EXPECT_EQ(f.recorder.events, (std::vector<std::string>{"ok", "cancel"}));
}

TEST(MessageBox, AnswersByKindAndButtons)
{
    struct Case {
        const char* what;
        std::function<void(NSMessageBox&)> post;
        int press;           // 1, 2, or 0 for the window's close button
        bool first, second;  // which buttons show
        const char* icon;
        std::string expected;  // the delegate's or the browser's word; "" for nothing
    };
    // The second button's meaning depends on the first: with "A" and "B" it gives cancel, with an
    // empty first text it gives ok. The first button gives ok for plain messages, the path for an
    // open message, and the browser page for the encrypted one.
    const std::vector<Case> cases = {
        {"info, one button", [](NSMessageBox& b) { b.MessageBoxInfo("t", "OK"); }, 2, false, true, "message_info.png",
         "ok"},
        {"error, two buttons, first", [](NSMessageBox& b) { b.MessageBoxError("t", "A", "B"); }, 1, true, true,
         "message_error.png", "ok"},
        {"error, two buttons, second", [](NSMessageBox& b) { b.MessageBoxError("t", "A", "B"); }, 2, true, true,
         "message_error.png", "cancel"},
        {"unknown, first button only", [](NSMessageBox& b) { b.MessageBoxUnknown("t", "A", ""); }, 1, true, false,
         "message_unknown.png", "ok"},
        {"unknown, second button only", [](NSMessageBox& b) { b.MessageBoxUnknown("t", "", "B"); }, 2, false, true,
         "message_unknown.png", "ok"},
        {"open, first", [](NSMessageBox& b) { b.MessageBoxOpen("t", "Open", "Cancel", "/out/a b"); }, 1, true, true,
         "message_info.png", "open:/out/a b"},
        {"open, second", [](NSMessageBox& b) { b.MessageBoxOpen("t", "Open", "Cancel", "/out"); }, 2, true, true,
         "message_info.png", "cancel"},
        {"encrypted, first", [](NSMessageBox& b) { b.EncryptedInfo(); }, 1, true, true, "message_info.png", Tutorial()},
        {"encrypted, second", [](NSMessageBox& b) { b.EncryptedInfo(); }, 2, true, true, "message_info.png", "cancel"},
        {"close button", [](NSMessageBox& b) { b.MessageBoxInfo("t", "A", "B"); }, 0, true, true, "message_info.png",
         "close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so the events hold the answers of this case alone.
        BoxFixture f;
        c.post(f.box);
        f.box.Update();
        ASSERT_TRUE(f.box.isVisible());
        EXPECT_EQ(f.box.bt1()->isVisibleTo(&f.box), c.first);
        EXPECT_EQ(f.box.bt2()->isVisibleTo(&f.box), c.second);
        EXPECT_EQ(f.box.iconName(), c.icon);
        if (c.press == 1) f.box.bt1()->click();
        if (c.press == 2) f.box.bt2()->click();
        // Closing the window is an answer of its own, reported as neither ok nor cancel.
        if (c.press == 0) f.box.close();
        EXPECT_FALSE(f.box.isVisible());
        // An empty word stands for no event at all, not for an event with an empty name.
        const std::vector<std::string> expected =
            c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected};
        EXPECT_EQ(f.recorder.events, expected);
    }
}

TEST(MessageBox, EncryptedMessageTextsComeFromTheTable)
{
    BoxFixture f;
    f.box.EncryptedInfo();
    f.box.Update();
    EXPECT_EQ(f.box.contentText(), NSLanguageText::TitleText("IsEncryptedTitle"));
    EXPECT_EQ(f.box.bt1()->text(), NSLanguageText::TitleText("Tutorial"));
    EXPECT_EQ(f.box.bt2()->text(), NSLanguageText::TitleText("ok"));
    // With an empty address the "encrypted, first" case above would expect no event and could pass
    // without a page being opened.
    EXPECT_FALSE(Tutorial().empty());  // the shipped configuration names a tutorial page
}

TEST(MessageBox, TutorialOpensAlsoWithoutDelegate)
{
    QWidget owner;
    NSMessageBox box;
    box.InitData(&owner);
    std::vector<std::string> opened;
    const WebPageOpener previous = SetWebPageOpener([&](const QUrl& url) {
        opened.push_back("browser:" + url.toString().toStdString());
        return true;
    });
    box.EncryptedInfo();
    box.Update();
    box.bt1()->click();
    // The lambda refers to the local list opened, so the earlier opener must be back before this
    // test returns.
    SetWebPageOpener(previous);
    EXPECT_EQ(opened, std::vector<std::string>{Tutorial()});
}

TEST(MessageBox, MessagePostedBeforeBindingIsDropped)
{
    QWidget owner;
    NSMessageBox box;
    // Without InitData the message is not kept for later: binding the box and ticking afterwards
    // shows nothing, while a message posted after the binding works as usual.
    box.MessageBoxInfo("early", "OK");
    box.InitData(&owner);
    box.Update();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.waitingMessages(), 0u);
    box.MessageBoxInfo("late", "OK");
    box.Update();
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.contentText(), "late");
}

TEST(MessageBox, MessageWithoutTextKeepsTheTextOnScreen)
{
    BoxFixture f;
    f.box.MessageBoxInfo("kept", "OK");
    f.box.Update();
    f.box.bt2()->click();
    // A null QString means "no text given": the label keeps "kept", while the icon and the buttons
    // still change to those of the new message.
    f.box.MessageBoxError(QString(), "A", "B");
    f.box.Update();
    EXPECT_EQ(f.box.contentText(), "kept");
    EXPECT_EQ(f.box.iconName(), "message_error.png");
    EXPECT_EQ(f.box.bt1()->text(), "A");
    // An empty (not null) text is a text: it is shown.
    f.box.bt2()->click();
    f.box.MessageBoxInfo("", "OK");
    f.box.Update();
    EXPECT_EQ(f.box.contentText(), "");
}

TEST(MessageBox, UnknownIconKeepsTheIconOnScreen)
{
    BoxFixture f;
    f.box.MessageBoxError("e", "OK");
    f.box.Update();
    f.box.bt2()->click();
    MessageBoxMessage odd;
    odd.text = "odd";
    odd.button2 = "OK";
    // A number with no icon of its own leaves the error icon of the previous message in place;
    // text and button are still taken from this one.
    odd.icon = 7;
    f.box.Post(odd);
    f.box.Update();
    EXPECT_EQ(f.box.contentText(), "odd");
    EXPECT_EQ(f.box.iconName(), "message_error.png");
}

TEST(MessageBox, WithoutOwnerMessagesAreTakenButNeverShown)
{
    NSMessageBox box;
    box.InitData(nullptr);
    box.MessageBoxInfo("a", "OK");
    // With a null owner nothing can appear, yet no message is left waiting after the tick, so the
    // queue does not grow.
    box.Update();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.waitingMessages(), 0u);
}

TEST(MessageBox, TextIsShownAsPlainText)
{
    BoxFixture f;
    f.box.MessageBoxInfo("<b>not bold</b> &amp;", "OK");
    f.box.Update();
    EXPECT_EQ(f.box.contentText(), "<b>not bold</b> &amp;");
    // Checks every label in the box. Qt's default, Qt::AutoText, would render a text with tags
    // like these as rich text.
    for (const QLabel* l : f.box.findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

// A worker posts messages whose fields all carry the same number while the main thread ticks and
// answers: each message is shown whole (no field of another message), once, in posting order.
TEST(MessageBox, MessagesFromAnotherThreadArriveWholeAndInOrder)
{
    BoxFixture f;
    constexpr int kCount = 3000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i) {
            const QString n = QString::number(i);
            // The kind follows from i % 3, so the main thread can work out what to expect from its
            // own count. For i = 4 the worker posts an open message with "text 4", "a 4", "b 4"
            // and "path 4".
            switch (i % 3) {
            case 0: f.box.MessageBoxError("text " + n, "a " + n, "b " + n); break;
            case 1: f.box.MessageBoxOpen("text " + n, "a " + n, "b " + n, "path " + n); break;
            default: f.box.MessageBoxUnknown("text " + n, "a " + n, "b " + n); break;
            }
        }
        // Set after the last post, so once it is seen, no further message can come.
        done = true;
    });
    int next = 0;
    while (next < kCount) {
        f.box.Update();
        if (!f.box.isVisible()) {
            // Ends the loop when messages were lost, so the test fails on the final count and does
            // not hang. done is read before the queue: the other way round, the worker could post
            // its last message and set done between the two reads.
            if (done && f.box.waitingMessages() == 0) break;
            std::this_thread::yield();
            continue;
        }
        const auto shown = f.box.shownMessage();
        ASSERT_TRUE(shown.has_value());
        const QString n = QString::number(next);
        ASSERT_EQ(f.box.contentText(), "text " + n);
        ASSERT_EQ(f.box.bt1()->text(), "a " + n);
        ASSERT_EQ(f.box.bt2()->text(), "b " + n);
        // Mirrors the worker's choice: 3 gives the error icon, 4 the info icon of an open message,
        // 5 the unknown icon.
        const int icon = next % 3 == 2   ? MessageBoxMessage::kUnknown
                         : next % 3 == 0 ? MessageBoxMessage::kError
                                         : MessageBoxMessage::kInfo;
        ASSERT_EQ(f.box.iconName(), MessageBoxIconName(icon));
        ASSERT_EQ(shown->kind, next % 3 == 1 ? MessageBoxMessage::kOpenPath : MessageBoxMessage::kPlain);
        // The answer hides the box, which lets the next Update() show the following message.
        f.box.bt1()->click();
        // The path is seen nowhere on screen, so the answer is what proves that it belongs to this
        // message: 4 gives "open:path 4".
        ASSERT_EQ(f.recorder.events.back(), next % 3 == 1 ? ("open:path " + n).toStdString() : "ok");
        ++next;
    }
    worker.join();
    EXPECT_EQ(next, kCount);
}

TEST(MessageBox, TheTimerShowsAWaitingMessage)
{
    BoxFixture f;
    f.box.MessageBoxInfo("by the timer", "OK");
    // Update() is not called here: WaitUntil lets the event loop run, and the box's own timer has
    // to bring the message up.
    EXPECT_TRUE(WaitUntil([&] { return f.box.isVisible(); }));
    EXPECT_EQ(f.box.contentText(), "by the timer");
}
