// The WeChat chat page: conversations told apart by their key (never by their shown name), ticks
// by identity over every account, the deleted-only filter, the page's own name search (keeping the
// selection), the message search (leaving out pictures, voice and video, keeping order, finding
// calls by their line), and what a click on a message opens.

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "../results/ResultsTestSupport.h"
#include "AppLook.h"
#include "NSLanguageText.h"
#include "NSSalvaneWXAddressBookView.h"
#include "NSSalvaneWXAddressBookWidget.h"
#include "NSSalvaneWXChatRecordView.h"
#include "NSSalvaneWXChatRecordWidget.h"
#include "NSWXChatRecordContentCell.h"
#include "PaintedColours.h"
#include "WidgetTestApp.h"
#include "WxChatGeometry.h"
#include "WxMessageClick.h"
#include "WxViewsTestSupport.h"

namespace {

using namespace wxviews;
using Page = NSSalvaneWXChatRecordView;

//   account 0 "Me":  wxid_sam1 "Sam"  text "hello there" (100), sent "Hi, Sam" (200), picture (300)
//                    wxid_sam2 "Sam"  deleted text "hello again" (50), call of 125 s (60)
//                    team@chatroom "Team"  voice (10), video (15), location "Hello Street" (20),
//                                          link "hello link description" (30)
//   account 1 "Me":  wxid_x "Xavier"  text "bye" (5)
// The picture's and the video's Content (their thumbnails' paths) hold the word "hello" too.
QList<NSWXChatRecordData> Chats()
{
    // Both accounts carry the shown name "Me" and differ in Id and sWxID, as the two Sams differ
    // in their keys, so code that goes by a shown name fails in the tests below.
    NSWXChatRecordData me;
    me.Id = 1;
    me.Account = QStringLiteral("Me");
    me.sWxID = QStringLiteral("wxid_me");
    // Holds the word the search tests look for, so a search that reads a picture's or video's
    // Content finds too many messages.
    const QString thumb = QStringLiteral("/nowhere/hello.pic_thum");
    // Its Content stays empty; a search can find this call only through the line built from
    // CallTime.
    NSWXChatSMSData call = Message(WXMSG_CALL, QString(), 60);
    call.EditDetails().CallTime = 125;
    call.EditDetails().bIsVoice = true;
    NSWXChatSMSData link = Message(WXMSG_LINK, QStringLiteral("hello link description"), 30);
    link.EditDetails().ULRTitle = QStringLiteral("A page");
    link.EditDetails().URL = QStringLiteral("https://example.org/a");
    // The second argument is the key under which the conversation is stored, and the one the tests
    // look it up by.
    me.addWXChatFriendObj(Conversation("Me", "wxid_sam1", "Sam",
                                       {Message(WXMSG_TEXT, "hello there", 100),
                                        Message(WXMSG_TEXT, "Hi, Sam", 200, true), Message(WXMSG_PICTURE, thumb, 300)}),
                          QStringLiteral("wxid_sam1"));
    me.addWXChatFriendObj(
        Conversation("Me", "wxid_sam2", "Sam", {Message(WXMSG_TEXT, "hello again", 50, false, true), call}),
        QStringLiteral("wxid_sam2"));
    me.addWXChatFriendObj(Conversation("Me", "team@chatroom", "Team",
                                       {Message(WXMSG_VOICE, "", 10), Message(WXMSG_VIDEO, thumb, 15),
                                        Message(WXMSG_LOCATION, "Hello Street", 20), link}),
                          QStringLiteral("team@chatroom"));
    NSWXChatRecordData work;
    work.Id = 2;
    work.Account = QStringLiteral("Me");
    work.sWxID = QStringLiteral("wxid_me2");
    work.addWXChatFriendObj(Conversation("Me", "wxid_x", "Xavier", {Message(WXMSG_TEXT, "bye", 5)}),
                            QStringLiteral("wxid_x"));
    return {me, work};
}

// Gives each test a fresh page without a widget, filled with the ten messages of Chats(). The
// tests drive it through the same calls a widget's events would make and read back rows, messages,
// ticks and the reports sent to the delegate.
class ChatPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The delegate comes first, since the delivery already reports the message count and the
        // first test expects to find that report.
        page.setDelegate(&reports);
        page.StartUpdateUI();
        page.AddSalvaneFile(Chats());
    }
    // The shown names of the listed conversations in row order. ShownConversations holds indexes
    // into Conversations, so a row number has to go through it before it names a conversation.
    QStringList Rows() const
    {
        QStringList out;
        for (int c : page.ShownConversations()) out.append(page.ConversationData(c).FrinedAccount);
        return out;
    }
    // The texts of the open conversation's rows as the page displays them, so a call appears as
    // its line and not as an empty string.
    QStringList Messages() const
    {
        QStringList out;
        for (int r = 0; r < page.MessageRowCount(); ++r) out.append(WxDisplayText(page.MessageAt(r)));
        return out;
    }
    // Finds a conversation's index by its key, because "Sam" names two of them. Gives -1 if there
    // is none.
    int Key(const QString& key) const
    {
        for (size_t c = 0; c < page.Conversations().size(); ++c)
            if (page.Conversations()[c].Key == key) return int(c);
        return -1;
    }

    // Declared before the page, which holds a pointer to it: members are destroyed in reverse
    // order, so the delegate outlives the page.
    RecordingDelegate reports;
    Page page;
};

TEST_F(ChatPage, CountsMessagesAndListsNewestConversationsFirst)
{
    // A single report with all ten messages of both accounts: 3 + 2 + 4 for the first and 1 for
    // the second.
    EXPECT_EQ(reports.Counts, (std::vector<std::pair<long, unsigned long>>{{13, 10}}));
    EXPECT_EQ(page.StatusText(), QString());
    EXPECT_EQ(page.CurrentAccount(), 0);
    // Ordered by each conversation's latest message: 300, 60 and 30.
    EXPECT_EQ(Rows(), (QStringList{"Sam", "Sam", "Team"}));
    // Filling the page opens no conversation by itself, so there are no message rows yet.
    EXPECT_EQ(page.CurrentConversation(), -1);
    EXPECT_EQ(page.MessageRowCount(), 0);
    // Takes a row of the shown list, while CurrentConversation answers with an index into
    // Conversations. The two numbers need not agree once a filter or search hides rows.
    page.SelectFriendsEvent(1);
    EXPECT_EQ(page.Conversations()[size_t(page.CurrentConversation())].Key, QStringLiteral("wxid_sam2"));
    EXPECT_EQ(Messages(), (QStringList{"hello again", WxCallLine(125)}));
    // A row out of range closes the open conversation, whereas an account out of range, tried
    // below, leaves the current account as it was.
    page.SelectFriendsEvent(7);
    EXPECT_EQ(page.CurrentConversation(), -1);
    page.SelectAccountEvent(1);
    EXPECT_EQ(Rows(), QStringList{"Xavier"});
    page.SelectAccountEvent(9);
    EXPECT_EQ(page.CurrentAccount(), 1);
}

TEST_F(ChatPage, EmptyDeliveriesCountZero)
{
    struct Case {
        const char* Name;
        QList<NSWXChatRecordData> Delivery;
        QString Status;
    };
    // An account without conversations is a delivery with data, so the status text is cleared
    // instead of saying that nothing was found.
    NSWXChatRecordData lonely;
    lonely.Account = QStringLiteral("Me");
    const Case cases[] = {{"no account", {}, NSLanguageText::TitleText("ScanNotData")},
                          {"no conversation", {lonely}, QString()}};
    for (const Case& c : cases) {
        // The fixture's page has already had its delivery, so each case builds a page of its own,
        // with the delegate declared first so that it lives longer.
        RecordingDelegate r;
        Page p;
        p.setDelegate(&r);
        p.StartUpdateUI();
        // The loading text has to be there before the delivery, or the check on the status
        // afterwards would not show that the delivery replaced it.
        EXPECT_EQ(p.StatusText(), NSLanguageText::TitleText("ScanLoading"));
        p.AddSalvaneFile(c.Delivery);
        EXPECT_EQ(r.Counts, (std::vector<std::pair<long, unsigned long>>{{13, 0}})) << c.Name;
        EXPECT_EQ(p.StatusText(), c.Status) << c.Name;
        // With no conversations, "all are selected" would hold for nothing at all; the box must
        // stay unticked.
        EXPECT_FALSE(p.AllSelectButtonState()) << c.Name;
    }
}

TEST_F(ChatPage, TwoPartnersWithOneNicknameStayApartInTicksAndExport)
{
    // Row 1 is the second Sam, turned into a conversation index, since ticks are set by index and
    // not by row.
    page.SelectWXChatRecord(page.ShownConversations()[1]);
    EXPECT_TRUE(page.IsSelected(Key("wxid_sam2")));
    EXPECT_FALSE(page.IsSelected(Key("wxid_sam1")));
    EXPECT_FALSE(page.AllSelectButtonState());
    page.SelectWXChatRecord(Key("wxid_sam1"));
    // Unticking one Sam must not touch the other. Ticks held by nickname would clear both here.
    page.RemoveWXChatRecord(Key("wxid_sam2"));
    EXPECT_TRUE(page.IsSelected(Key("wxid_sam1")));
    EXPECT_FALSE(page.IsSelected(Key("wxid_sam2")));
    page.SelectWXChatRecord(Key("wxid_sam2"));
    // Both saved, each under a name of its own, each with its own messages.
    QTemporaryDir dir;
    // SaveSelection gives back a callable that does the saving when called with a directory.
    const SalvaneSaveResult result = page.SaveSelection()(dir.path());
    ASSERT_TRUE(result.ok()) << result.Failures.value(0).Path.toStdString();
    // Fatal, because both entries are read by index below.
    ASSERT_EQ(result.FilesWritten.size(), 2);
    EXPECT_EQ(QFileInfo(result.FilesWritten[0]).fileName(), QStringLiteral("Sam.csv"));
    // The second file would have the same name as the first and overwrite it, so it gets a number.
    EXPECT_EQ(QFileInfo(result.FilesWritten[1]).fileName(), QStringLiteral("Sam (2).csv"));
    EXPECT_TRUE(ReadAll(result.FilesWritten[0]).contains("hello there"));
    // The files' names are told apart already; this makes sure the messages were not merged under
    // the shared nickname.
    EXPECT_FALSE(ReadAll(result.FilesWritten[0]).contains("hello again"));
    EXPECT_TRUE(ReadAll(result.FilesWritten[1]).contains("hello again"));
}

TEST_F(ChatPage, AllAccountsSelectedIsReportedAndClearingOneUnticksTheBox)
{
    // Goes over the conversations of both accounts. The report turns true only when the whole
    // delivery is ticked.
    for (size_t c = 0; c < page.Conversations().size(); ++c) page.SelectWXChatRecord(int(c));
    EXPECT_EQ(reports.Selections.back(), std::make_pair(13L, true));
    EXPECT_TRUE(page.AllSelectButtonState());
    page.RemoveWXChatRecord(Key("team@chatroom"));
    EXPECT_EQ(reports.Selections.back(), std::make_pair(13L, false));
    EXPECT_FALSE(page.AllSelectButtonState());
    // The page's box takes the account on show only.
    page.ClearSelect();
    // Ticks the three conversations of account 0. The report stays false because wxid_x in the
    // other account is not ticked.
    page.SelectAllFriendsEvent(true);
    EXPECT_EQ(page.SelectedCount(), 3);
    EXPECT_EQ(reports.Selections.back(), std::make_pair(13L, false));
    page.SelectAccountEvent(1);
    // The box answers for the account on show, where nothing is ticked yet, although the other
    // account is ticked completely.
    EXPECT_FALSE(page.AllSelectButtonState());
    page.SelectAllFriendsEvent(true);
    // Ticking the last account completes the selection, 3 + 1 conversations, so the report is now
    // true.
    EXPECT_EQ(reports.Selections.back(), std::make_pair(13L, true));
    // The results page's box: every conversation, also those a filter hides.
    page.ClearSelect();
    page.SetShowDeleteFile(true);
    // Taken after clearing and filtering, so that reports from those calls are not counted against
    // AllSelect.
    const size_t before = reports.Selections.size();
    page.AllSelect();
    // The filter leaves one conversation visible, yet all four are ticked.
    EXPECT_EQ(page.SelectedCount(), 4);
    // AllSelect changes the ticks without reporting back to the delegate, unlike the page's own
    // box above.
    EXPECT_EQ(reports.Selections.size(), before);
}

TEST_F(ChatPage, DeletedOnlyFilterKeepsTheAccountAndTheConversationShown)
{
    page.SelectFriendsEvent(1);  // the deleted Sam
    page.SetShowDeleteFile(true);
    EXPECT_EQ(Rows(), QStringList{"Sam"});
    // The open conversation moved from row 1 to row 0 and must stay open, so it has to be
    // remembered by what it is and not by its row.
    EXPECT_EQ(page.Conversations()[size_t(page.CurrentConversation())].Key, QStringLiteral("wxid_sam2"));
    // The filter works on conversations, not messages: the deleted Sam counts with both messages,
    // although the call in it is not deleted.
    EXPECT_EQ(page.ShownCount(), 2u);
    page.SelectAccountEvent(1);
    // Account 1 has no deleted conversation. Its list is empty, but the page stays on it, as the
    // check after the filter is lifted shows.
    EXPECT_TRUE(Rows().isEmpty());
    page.SetShowDeleteFile(false);
    EXPECT_EQ(page.CurrentAccount(), 1);
    EXPECT_EQ(Rows(), QStringList{"Xavier"});
}

TEST_F(ChatPage, MessageSearchLeavesOutMediaKeepsOrderAndNarrowsTheList)
{
    page.SearchKey(QStringLiteral("HELLO"));
    // The key is kept in lower case, which is what makes the search independent of case.
    EXPECT_EQ(page.GetSearchKey(), QStringLiteral("hello"));
    EXPECT_EQ(Rows(), (QStringList{"Sam", "Sam", "Team"}));
    // One hit in each Sam, and the location and the link in Team. The picture and the video, whose
    // paths contain the word, would make it six.
    EXPECT_EQ(page.ShownCount(), 4u);
    // With a search on, opening a conversation shows the messages that match and not the whole
    // conversation.
    page.SelectFriendsEvent(0);
    EXPECT_EQ(Messages(), QStringList{"hello there"});  // the picture's path holds "hello" too
    page.SelectFriendsEvent(2);
    EXPECT_EQ(Messages(), (QStringList{"Hello Street", "hello link description"}));  // not the video
    // Calls are found by the line they show.
    page.SearchKey(NSLanguageText::TitleText("WXSMSTimeLength").toUpper());
    // The label stands in no message's Content, so this row appears only if the search goes
    // through the displayed line.
    EXPECT_EQ(Rows(), QStringList{"Sam"});
    EXPECT_EQ(page.CurrentConversation(), -1);  // Team is no longer shown
    page.SelectFriendsEvent(0);
    EXPECT_EQ(Messages(), QStringList{WxCallLine(125)});
    page.SearchKey(QStringLiteral("nothing like this"));
    // No hit leaves an empty list instead of falling back to the full one.
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(page.ShownCount(), 0u);
    // An empty key ends the search and brings back the full list.
    page.SearchKey(QString());
    EXPECT_EQ(Rows(), (QStringList{"Sam", "Sam", "Team"}));
    page.SelectFriendsEvent(0);
    // All three again, including the sent text and the picture that the search had left out.
    EXPECT_EQ(page.MessageRowCount(), 3);
    // Counted over both accounts, as in the report at delivery, though only account 0 is listed.
    EXPECT_EQ(page.ShownCount(), 10u);
}

TEST_F(ChatPage, OwnSearchKeepsTheSelectionAndShowsTheFirstAccount)
{
    page.SelectAccountEvent(1);
    // Ticked in an account the search is about to leave, to show that the tick survives both the
    // change of account and the new list.
    page.SelectWXChatRecord(Key("wxid_x"));
    // Looks at conversation names, not at message texts, and ignores case. It also switches to the
    // first account.
    page.SearchKeyFGP(QStringLiteral("SAM"));
    EXPECT_EQ(page.CurrentAccount(), 0);
    EXPECT_EQ(Rows(), (QStringList{"Sam", "Sam"}));
    EXPECT_TRUE(page.IsSelected(Key("wxid_x")));
    page.SelectAllFriendsEvent(true);
    // The two Sams just ticked plus wxid_x. Team does not match the search, so the page's box
    // leaves it out.
    EXPECT_EQ(page.SelectedCount(), 3);
    // The filter during the search rebuilds it from the deleted conversations.
    page.SetShowDeleteFile(true);
    // Both conditions hold together: the name has to match and the conversation has to be deleted.
    EXPECT_EQ(Rows(), QStringList{"Sam"});
    page.SetShowDeleteFile(false);
    page.SearchKeyFGP(QStringLiteral("team"));
    EXPECT_EQ(Rows(), QStringList{"Team"});
    page.SelectAccountEvent(1);
    // The search stays in force when the account changes, and account 1 has no name with "team" in
    // it.
    EXPECT_TRUE(Rows().isEmpty());
    page.SearchKeyFGP(QString());
    // Ending the search also goes back to the first account.
    EXPECT_EQ(page.CurrentAccount(), 0);
    EXPECT_EQ(Rows(), (QStringList{"Sam", "Sam", "Team"}));
    // Neither the filter, the second search nor its end has changed the ticks.
    EXPECT_EQ(page.SelectedCount(), 3);
}

// ---- clicks ---------------------------------------------------------------------------------------

class StoredFiles {
public:
    // QTemporaryDir removes its directory when destroyed, so the files last as long as this
    // object.
    StoredFiles() { Root = Dir.path(); }
    // Gives back the path even if the file could not be written. A test that needs the content
    // then fails on its own checks.
    QString Add(const QString& name, const QByteArray& bytes)
    {
        const QString path = Root + QLatin1Char('/') + name;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        return path;
    }
    QTemporaryDir Dir;
    QString Root;
};

TEST(WxOpenMessage, OpensThePreviewOfEachKindAndWritesNothing)
{
    StoredFiles backup;
    const QString picture = backup.Add("aa.pic", "picture bytes");
    // The length is passed along, so the literal's ten bytes are taken as they are: the leading
    // byte 2 and the nine characters of the header. Twenty filler bytes follow.
    const QString silk = backup.Add("bb.aud", QByteArray("\x02#!SILK_V3", 10) + QByteArray(20, '\1'));
    const QString amr = backup.Add("cc.aud", "#!AMR\nframes");
    const QString video = backup.Add("dd.mp4", "video bytes");
    // The folder's state before any message is opened, compared at the end to show that no preview
    // leaves a converted or unpacked file beside the backup.
    const QStringList before = TreeOf(backup.Root);
    struct Case {
        const char* Name;
        qint64 Kind;
        QString File;
        WxClickAction Action;
        QString Call;
    };
    // Voice is sorted by the file's first bytes and not by its name, since both recordings end in
    // .aud. The AMR file already starts with its header, so it is passed on with its own 5 + 1 + 6
    // = 12 bytes; a second header would make it longer. A missing voice file goes to the AMR
    // player with 0 bytes, and a missing video's path is passed on as it is. A link gives Logged
    // and opens no preview.
    const Case cases[] = {
        {"picture", WXMSG_PICTURE, picture, WxClickAction::Photo, "photo " + picture},
        {"silk voice", WXMSG_VOICE, silk, WxClickAction::SilkVoice, "silk " + silk},
        {"amr voice, header kept once", WXMSG_VOICE, amr, WxClickAction::AmrVoice, "amr 12"},
        {"missing voice", WXMSG_VOICE, backup.Root + "/none.aud", WxClickAction::AmrVoice, "amr 0"},
        {"video in place", WXMSG_VIDEO, video, WxClickAction::Video, "video " + video},
        {"video 62", WXMSG_SHORT_VIDEO, video, WxClickAction::Video, "video " + video},
        {"missing video", WXMSG_VIDEO, backup.Root + "/none.mp4", WxClickAction::Video,
         "video " + backup.Root + "/none.mp4"},
        {"link", WXMSG_LINK, QString(), WxClickAction::Logged, QString()},
        {"text", WXMSG_TEXT, QString(), WxClickAction::None, QString()},
        {"card", WXMSG_CARD, QString(), WxClickAction::None, QString()},
        {"red packet", WXMSG_RED_PACKET, QString(), WxClickAction::None, QString()},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so a call left over from the case before cannot hide a
        // missing one.
        RecordingPreviews previews;
        NSWXChatSMSData m = Message(c.Kind, QString(), 100);
        m.EditDetails().ResourcesFile = c.File;
        EXPECT_EQ(WxOpenMessage(m, previews), c.Action) << c.Name;
        // An empty Call expects no call at all, not a call with an empty text.
        EXPECT_EQ(previews.Calls, c.Call.isEmpty() ? QStringList() : QStringList{c.Call}) << c.Name;
    }
    RecordingPreviews previews;
    NSWXChatSMSData m = Message(WXMSG_VOICE, QString(), 100);
    m.EditDetails().ResourcesFile = amr;
    WxOpenMessage(m, previews);
    // The table compares only the length; here the bytes themselves have to be the file's, header
    // included.
    EXPECT_EQ(previews.AmrBytes, QByteArray("#!AMR\nframes"));
    EXPECT_EQ(TreeOf(backup.Root), before);
}

// ---- the widget -------------------------------------------------------------------------------------

QByteArray Jpeg(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    QByteArray bytes;
    // The buffer writes straight into bytes, which is declared before it and so outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

TEST(ChatWidget, RowsHeightsAndAClickOnAPicture)
{
    StoredFiles backup;
    // Two files of different sizes: the thumbnail decides the row's height, and the full picture
    // is what a click has to open. Mixing them up would show in either check.
    const QString thumb = backup.Add("thumb", Jpeg(120, 90));
    const QString full = backup.Add("full", Jpeg(640, 480));
    NSWXChatRecordData me;
    me.Account = QStringLiteral("Me");
    NSWXChatSMSData picture = Message(WXMSG_PICTURE, thumb, 300);
    picture.EditDetails().ResourcesFile = full;
    NSWXChatSMSData missing = Message(WXMSG_PICTURE, QString(), 301, true);
    me.addWXChatFriendObj(Conversation("Me", "wxid_a", "Ann",
                                       {Message(WXMSG_TEXT, QStringLiteral("hi"), 100), picture, missing,
                                        Message(WXMSG_TEXT, QString(300, QChar(0x4F60)), 302, true),
                                        Message(WXMSG_CARD, QString(), 303)}),
                          QStringLiteral("wxid_a"));
    // The page and the recorder come before the widget, which refers to both, so that the widget
    // is destroyed first.
    Page page;
    RecordingPreviews previews;
    NSSalvaneWXChatRecordWidget widget(page, &previews);
    widget.resize(1000, 700);
    page.StartUpdateUI();
    page.AddSalvaneFile(QList<NSWXChatRecordData>{me});
    widget.show();
    ASSERT_EQ(widget.ConversationTable()->model()->rowCount(), 1);
    // Goes through the table's selection, as a user's click would, instead of calling the page.
    // The check below shows that the widget passed the row on.
    widget.ConversationTable()->setCurrentIndex(widget.ConversationTable()->model()->index(0, 0));
    ASSERT_EQ(page.CurrentConversation(), 0);
    QListView* list = widget.MessageList();
    ASSERT_EQ(list->model()->rowCount(), 5);
    NSWXChatRecordContentCell* cell = widget.MessageCell();
    // A one-line text: 80, or a little more where the font's line is higher than 20.
    EXPECT_GE(cell->RowHeight(0), 80);
    // The real font may need slightly more than the 20 points the formula allows for a line, but
    // not so much that a second line of 18 could hide in the margin.
    EXPECT_LE(cell->RowHeight(0), 84);
    // The thumbnail's 90 plus 40.
    EXPECT_EQ(cell->RowHeight(1), 130);
    // A picture without a thumbnail keeps the bare 40.
    EXPECT_EQ(cell->RowHeight(2), 40);
    // By the formula 300 * 18 = 5400 points make 21 further lines, so 80 + 21 * 18 = 458. It is a
    // lower bound, as the painted font may need more.
    EXPECT_GE(cell->RowHeight(3), int(WxTextRowHeight(QString(300, QChar(0x4F60)))));
    EXPECT_EQ(cell->RowHeight(4), 140);
    // A click on the picture opens the full picture; a click beside it nothing.
    ASSERT_TRUE(WaitUntil([&] { return list->visualRect(list->model()->index(1, 0)).height() == 130; }));
    // Read after the wait: the row's rectangle is in the viewport's coordinates, which is what the
    // click needs.
    const QRect row = list->visualRect(list->model()->index(1, 0));
    const WxCellFrames f = cell->FramesOf(1, row.width());
    // The content frame at 55, 10 of 120x90 becomes y 130 - 10 - 90 = 30 counted from the row's
    // top, and the row's own position is then added. Without the flip the click would land 20 too
    // high.
    const QPointF inside = YDown(f.content, 130).translated(row.topLeft()).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, inside.toPoint());
    EXPECT_EQ(previews.Calls, QStringList{"photo " + full});
    // The same row but far right of the picture, so a click that only looked up the row would open
    // the picture again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 5, row.center().y()));
    EXPECT_EQ(previews.Calls.size(), 1);
    // Drawing every row works without network and without the missing thumbnail.
    EXPECT_FALSE(widget.grab().isNull());
    // Both models have to follow the page when it is emptied; rows that stayed behind would ask
    // the page for messages it no longer has.
    page.ClearData();
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_EQ(widget.ConversationTable()->model()->rowCount(), 0);
}

// ---- colours -----------------------------------------------------------------------------------------

// A chat page's widget with one account's conversations, the first one opened.
struct ShownChat {
    // The widget is bound to the page before any data arrives, so it is filled by the delivery as
    // in the program.
    ShownChat(const QList<NSWXChatFriendData>& conversations, QSize size) : widget(page, &previews)
    {
        NSWXChatRecordData me;
        me.Account = QStringLiteral("Me");
        // Keyed by the conversation's own id, so several conversations with the same nickname can
        // be passed in.
        for (const NSWXChatFriendData& c : conversations) me.addWXChatFriendObj(c, c.csWxId);
        widget.resize(size);
        page.AddSalvaneFile(QList<NSWXChatRecordData>{me});
        widget.show();
        // Row 0 of the shown list, which is the conversation with the newest message and not
        // necessarily the first one passed in.
        page.SelectFriendsEvent(0);
    }

    // The order of these members matters: the widget takes the page and the recorder in its
    // constructor, so they must be built before it and destroyed after it.
    Page page;
    RecordingPreviews previews;
    NSSalvaneWXChatRecordWidget widget;
};

// Every text a bubble holds, as painted: text messages, a contact card's nickname and id line and
// a link card's title and description, on either side, live and deleted, and a card's caption
// strip, each reads at 4.5:1 or more on what it is drawn on; a deleted text message's text has
// another colour than a live one's; a deleted bubble of any kind, and only that, has the edge.
TEST(ChatWidget, EveryBubbleKindIsReadableAndDeletedOnesAreMarkedTwice)
{
    const QString words = QStringLiteral("Meet me at the station at nine");
    NSWXChatSMSData contactIn = Message(WXMSG_CARD, QString(), 104);
    NSWXChatSMSData contactOut = Message(WXMSG_CARD, QString(), 105, true, true);
    // The two cards share their texts and differ only in side and deletion, so a difference in
    // contrast comes from the colours.
    for (NSWXChatSMSData* card : {&contactIn, &contactOut}) {
        card->EditDetails().BcardNickName = QStringLiteral("Ann Lee");
        card->EditDetails().BcardPhone = QStringLiteral("wxid_annlee");
    }
    NSWXChatSMSData linkIn = Message(WXMSG_LINK, QStringLiteral("Ten easy trails near the city"), 106, false, true);
    NSWXChatSMSData linkOut = Message(WXMSG_LINK, QStringLiteral("Ten easy trails near the city"), 107, true);
    for (NSWXChatSMSData* link : {&linkIn, &linkOut}) link->EditDetails().ULRTitle = QStringLiteral("Weekend hikes");
    // Eight messages, with the text messages covering the four combinations of side and deletion,
    // and each kind of card one live and one deleted message. The window is 1400 high so that all
    // of them fit on one grab.
    ShownChat shown({Conversation("Me", "wxid_a", "Ann",
                                  {Message(WXMSG_TEXT, words, 100), Message(WXMSG_TEXT, words, 101, false, true),
                                   Message(WXMSG_TEXT, words, 102, true), Message(WXMSG_TEXT, words, 103, true, true),
                                   contactIn, contactOut, linkIn, linkOut})},
                    QSize(1000, 1400));
    const Page& page = shown.page;
    QListView* list = shown.widget.MessageList();
    ASSERT_EQ(page.MessageRowCount(), 8);
    NSWXChatRecordContentCell* cell = shown.widget.MessageCell();
    // Grabbing before the list is laid out would measure rows at stale places. The last row having
    // its final height and lying wholly inside the viewport means that the rows above it have
    // found theirs.
    ASSERT_TRUE(WaitUntil([&] {
        const QRect last = list->visualRect(list->model()->index(7, 0));
        return last.height() == cell->RowHeight(7) && last.bottom() < list->viewport()->height();
    }));
    const QImage image = list->viewport()->grab().toImage();
    // Indexed by sent, then by deleted.
    QColor textInks[2][2];
    for (int row = 0; row < 8; ++row) {
        const NSWXChatSMSData& m = page.MessageAt(row);
        const bool sent = m.receiveState == WXRECEIVE_SENT;
        const std::string why = "row " + std::to_string(row);
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        const WxCellFrames f = cell->FramesOf(row, rect.width());
        // Turns a y-up frame of this row into pixels of the grabbed image: flip with the row's
        // height, move to the row's place, round to whole pixels.
        const auto at = [&](const QRectF& r) { return YDown(r, rect.height()).translated(rect.topLeft()).toRect(); };
        const MessageBubbleLook look = BubbleLook(sent, m.bDelete);
        std::vector<QRect> texts;
        if (f.kind == WxContentKind::Text) texts = {at(f.content)};
        else texts = {at(f.cardTitle), at(f.cardText), at(f.caption)};
        for (const QRect& text : texts) {
            // Fatal, since an empty rectangle has no pixels from which to take a colour.
            ASSERT_FALSE(text.isEmpty()) << why;
            // The background covers more of a text's rectangle than its glyphs do, so the most
            // frequent colour is what the text is drawn on. Measuring it avoids trusting the
            // look's table for cards, whose strip has a ground of its own.
            const QColor fill = MostCommonColour(image, text);
            const QColor ink = StrongestInk(image, text, fill);
            EXPECT_GE(ContrastRatio(ink, fill), 4.5)
                << why << " fill " << fill.name().toStdString() << " ink " << ink.name().toStdString();
        }
        if (f.kind == WxContentKind::Text) {
            // Ties the painted bubble to BubbleLook, so that the contrast above was measured on
            // the intended fill.
            EXPECT_EQ(MostCommonColour(image, texts[0]), look.fill) << why;
            textInks[sent][m.bDelete] = StrongestInk(image, texts[0], look.fill);
            // The text is painted in its colour (a pixel blended of dark red and green can stand out
            // even more than the text itself).
            EXPECT_GT(CountColour(image, texts[0], look.text), 0) << why;
        }
        // The edge: inside the bubble's side without the tail, beside the content.
        const QRect bubble = at(f.bubble);
        // The content's height keeps the band away from the rounded corners, where the edge bends
        // out of a straight column.
        const QRect content = at(f.content);
        // One pixel column, just inside the outline on the side without the tail: left for sent
        // bubbles, right for received ones.
        const QRect band(sent ? bubble.left() + 1 : bubble.right() - 1, content.top(), 1, content.height());
        // All or nothing: a deleted bubble has the edge in each pixel of the band, a live one in
        // none. An edge with gaps fails as well.
        EXPECT_EQ(CountColour(image, band, AppColor::BubbleDeletedRed()), m.bDelete ? band.height() : 0) << why;
    }
    // Compared within one side, because sent and received bubbles have different fills and may
    // have different inks.
    for (const bool sent : {false, true}) EXPECT_NE(textInks[sent][true], textInks[sent][false]) << sent;
}

// A deleted group of the contacts outline, a deleted conversation and a deleted message's text are
// painted red, each beside a live twin (same name or text, same icon) that is not: the red pixels
// of the deleted one's row, or text, outnumber the twin's by its glyphs.
TEST(WxDeletedItems, GroupConversationAndMessageTextArePaintedRed)
{
    // Red pixels in the deleted item's row or text and in that of its live twin.
    struct Counts {
        int deleted = 0;
        int live = 0;
    };
    // Grabs the view once and counts both rows in the same image, so that both are seen in the
    // same state.
    const auto rowsOf = [](QAbstractItemView* view, const QModelIndex& deleted, const QModelIndex& live) {
        // Non-fatal, because gtest's fatal checks return void and this lambda returns Counts.
        EXPECT_TRUE(
            WaitUntil([&] { return view->visualRect(live).height() > 0 && view->visualRect(deleted).height() > 0; }));
        const QImage image = view->viewport()->grab().toImage();
        return Counts{CountRed(image, view->visualRect(deleted)), CountRed(image, view->visualRect(live))};
    };
    const struct {
        const char* what;
        // Each case builds its own page and widget inside the call, so they are gone before the
        // next case runs.
        std::function<Counts()> paint;
    } cases[] = {
        {"contacts group",
         [&] {
             NSWXAccountAddressBook a;
             a.Id = 1;
             a.Account = QStringLiteral("Alice");
             a.WxID = QStringLiteral("wxid_alice");
             const QString icon = QStringLiteral("Group_ico.png");
             // Same group name and icon, so the twins' rows differ in the person they hold and in
             // deletion. Any red in the icon counts equally for both and cancels out in the
             // comparison.
             a.Groups = {Group(QStringLiteral("Family"), {Person(QStringLiteral("Dad"))}, WXGROUP_FRIENDS, icon),
                         Group(QStringLiteral("Family"), {Person(QStringLiteral("Mum"), true)}, WXGROUP_FRIENDS, icon)};
             NSWXAddressBook book;
             book.insert(a.Id, a);
             NSSalvaneWXAddressBookView page;
             NSSalvaneWXAddressBookWidget widget(page);
             widget.resize(900, 600);
             page.AddSalvaneFile(std::optional<NSWXAddressBook>(book));
             widget.show();
             QAbstractItemModel* outline = widget.Outline()->model();
             EXPECT_EQ(outline->rowCount(), 2);
             // The outline's row order is the model's business; GroupOf leads from a row back to
             // the page's group, where deletion can be read.
             const auto* groups = dynamic_cast<WxGroupTreeModel*>(outline);
             EXPECT_NE(groups, nullptr);
             if (!groups) return Counts{};
             // Finds which of the two rows is the deleted one, so the test does not depend on
             // their order. The other is then 1 - deleted.
             const int deleted = page.Group(groups->GroupOf(outline->index(0, 0))).bDelete ? 0 : 1;
             return rowsOf(widget.Outline(), outline->index(deleted, 0), outline->index(1 - deleted, 0));
         }},
        {"conversation",
         [&] {
             // The second conversation's message is deleted, and both share the nickname and the
             // text, so the list would show equal rows but for the marking.
             ShownChat shown({Conversation("Me", "wxid_a", "Ann", {Message(WXMSG_TEXT, "hi", 100)}),
                              Conversation("Me", "wxid_b", "Ann", {Message(WXMSG_TEXT, "hi", 100, false, true)})},
                             QSize(1000, 600));
             const Page& page = shown.page;
             QTableView* conversations = shown.widget.ConversationTable();
             QAbstractItemModel* table = conversations->model();
             EXPECT_EQ(table->rowCount(), 2);
             const int deleted = page.ConversationData(page.ShownConversations()[0]).bDelete ? 0 : 1;
             return rowsOf(conversations, table->index(deleted, 0), table->index(1 - deleted, 0));
         }},
        {"message text",
         [&] {
             ShownChat shown({Conversation("Me", "wxid_a", "Ann",
                                           {Message(WXMSG_TEXT, "See you at nine", 100),
                                            Message(WXMSG_TEXT, "See you at nine", 101, false, true)})},
                             QSize(1000, 600));
             const Page& page = shown.page;
             NSWXChatRecordContentCell* cell = shown.widget.MessageCell();
             QListView* list = shown.widget.MessageList();
             EXPECT_EQ(page.MessageRowCount(), 2);
             const int deleted = page.MessageAt(0).bDelete ? 0 : 1;
             // Deleted first, live second; counts below uses the same order.
             const QModelIndex rows[2] = {list->model()->index(deleted, 0), list->model()->index(1 - deleted, 0)};
             EXPECT_TRUE(WaitUntil([&] { return list->visualRect(rows[1]).height() == cell->RowHeight(1); }));
             const QImage image = list->viewport()->grab().toImage();
             int counts[2];
             for (int i = 0; i < 2; ++i) {
                 const QRect rect = list->visualRect(rows[i]);
                 const WxCellFrames f = cell->FramesOf(rows[i].row(), rect.width());
                 // Only the text's frame is counted. The red edge of a deleted bubble lies outside
                 // it and would otherwise pass the test without any red text.
                 counts[i] = CountRed(image, YDown(f.content, rect.height()).translated(rect.topLeft()).toRect());
             }
             return Counts{counts[0], counts[1]};
         }},
    };
    for (const auto& c : cases) {
        const Counts red = c.paint();
        // The margin of 10 pixels keeps a few stray blended ones from passing as a painted text.
        EXPECT_GE(red.deleted, red.live + 10)
            << c.what << ": " << red.deleted << " red pixels, its live twin " << red.live;
    }
}

// ---- the link card's texts ------------------------------------------------------------------------

QString NoSpace(QString s)
{
    // Breaking a text into lines drops spaces and line feeds at the breaks, so texts are compared
    // without any white space.
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

TEST(WxShownLines, WholeLinesWithinTheWidthEndingInAnEllipsisWhereTextIsLeftOut)
{
    struct Case {
        const char* Name;
        QString Text;
        int MaxLines;
        bool Cut;  // text is left out
    };
    const QString longLatin =
        QStringLiteral("Ten easy trails within two hours of the city, with maps and tips for every season");
    const QString longHan =
        QStringLiteral("周末去哪儿？城市周边两小时车程内的十条轻松徒步路线，附地图和四季出行小贴士");
    // Cut says whether text is lost, which is not the same as needing more lines than allowed:
    // three short lines in a room of two lose nothing, because the third joins the second.
    const Case cases[] = {
        {"short", QStringLiteral("Best weekend hikes"), 1, false},
        {"long, two lines", longLatin, 2, true},
        {"long, one line", longLatin, 1, true},
        {"long, room for all", longLatin, 9, false},
        {"Han text", longHan, 2, true},
        {"Han text, room for all", longHan, 9, false},
        {"line breaks kept", QStringLiteral("first\nsecond\nthird"), 3, false},
        // The rest of a text joins the last line where it fits there.
        {"line breaks, fewer lines", QStringLiteral("first\nsecond\nthird"), 2, false},
        {"one word longer than a line",
         QStringLiteral("https://example.org/a/very/long/path/that/fits/on/no/line/at/all"), 2, true},
        {"empty", QString(), 2, false},
    };
    const QString ellipsis(QChar(0x2026));
    // The edition and the size choose the font, and with it where lines break, so each case is run
    // for six fonts.
    for (const qint64 edition : {0, 1, 2}) {
        SetTestEdition(edition);
        for (const int size : {13, 14}) {
            const QFont font = AppFont(edition, size);
            const QFontMetricsF fm(font);
            for (const Case& c : cases) {
                const std::string name =
                    std::string(c.Name) + " edition " + std::to_string(edition) + " size " + std::to_string(size);
                const QStringList lines = WxShownLines(c.Text, font, kWxCardTextWidth, c.MaxLines);
                // The lines needed with no limit. The result must have that many or MaxLines,
                // whichever is less.
                const int needed = WxLineCount(c.Text, font, kWxCardTextWidth);
                EXPECT_EQ(lines.size(), std::min(needed, c.MaxLines)) << name;
                for (const QString& line : lines) {
                    // The small allowance covers rounding in the advance widths. The ellipsis is
                    // part of the line and has to fit as well.
                    EXPECT_LE(fm.horizontalAdvance(line), kWxCardTextWidth + 0.01) << name << " " << line.toStdString();
                    // Qt's own line separator may stand in for a line feed during layout and must
                    // not come out in the shown text.
                    EXPECT_FALSE(line.contains(QChar::LineSeparator)) << name;
                }
                const QString joined = NoSpace(lines.join(QString()));
                if (!c.Cut) {
                    // Everything shows, and nothing is added.
                    EXPECT_EQ(joined, NoSpace(c.Text)) << name;
                } else {
                    EXPECT_GT(needed, c.MaxLines) << name;
                    // Fatal, because last() below needs a line to exist.
                    ASSERT_EQ(lines.size(), c.MaxLines) << name;
                    EXPECT_TRUE(lines.last().endsWith(ellipsis)) << name << " " << lines.last().toStdString();
                    // Takes off the ellipsis. What remains must be a true beginning of the text,
                    // shorter than the whole, so nothing is skipped in the middle.
                    const QString shown = joined.chopped(1);
                    EXPECT_TRUE(NoSpace(c.Text).startsWith(shown)) << name << " " << shown.toStdString();
                    EXPECT_LT(shown.size(), NoSpace(c.Text).size()) << name;
                }
            }
            // No room for lines gives an empty list, not a lone ellipsis.
            EXPECT_TRUE(WxShownLines(longLatin, font, kWxCardTextWidth, 0).isEmpty());
        }
    }
    // The edition is shared by the tests of this program, so it is put back before the next one
    // runs.
    SetTestEdition(0);
    // Guards the table: if a font made these texts short enough for two lines, the cases marked as
    // cut would no longer test cutting.
    EXPECT_GT(WxLineCount(longLatin, AppFont(0, 13), kWxCardTextWidth), 2);
    EXPECT_GT(WxLineCount(longHan, AppFont(1, 13), kWxCardTextWidth), 2);
}

TEST(ChatWidget, LinkCardsHoldTheirTextsInTheCardInEveryEdition)
{
    NSWXChatRecordData me;
    me.Account = QStringLiteral("Me");
    QList<NSWXChatSMSData> messages;
    const QString longText =
        QStringLiteral("Ten easy trails within two hours of the city, with maps and tips for every season");
    // Each combination of title and description that matters: both, Han text, no description, no
    // title, and both far too long. The rows below are read by their index here.
    const std::pair<QString, QString> texts[] = {
        {QStringLiteral("Best weekend hikes"), longText},
        {QStringLiteral("周末徒步：城市周边十条路线，附地图和出行小贴士"),
         QStringLiteral("周末去哪儿？城市周边两小时车程内的十条轻松徒步路线，附地图")},
        {QStringLiteral("Best weekend hikes"), QString()},
        {QString(), longText},
        // A text of a million characters (a damaged record) fills the card like any long one.
        {QString(1000000, QLatin1Char('w')), QString(1000000, QChar(0x4F60))},
    };
    for (const auto& [title, text] : texts) {
        // Times rise with the index, so the rows keep the order of the table, and sent and
        // received alternate.
        NSWXChatSMSData link = Message(WXMSG_LINK, text, 100 + messages.size(), messages.size() % 2 == 1);
        link.EditDetails().ULRTitle = title;
        messages << link;
    }
    me.addWXChatFriendObj(Conversation("Me", "wxid_a", "Ann", messages), QStringLiteral("wxid_a"));
    for (const qint64 edition : {0, 1, 2}) {
        // Set before the widget is built, so that its fonts and heights come from this edition
        // from the start.
        SetTestEdition(edition);
        Page page;
        RecordingPreviews previews;
        NSSalvaneWXChatRecordWidget widget(page, &previews);
        widget.resize(900, 700);
        page.AddSalvaneFile(QList<NSWXChatRecordData>{me});
        widget.show();
        page.SelectFriendsEvent(0);
        const int rows = int(std::size(texts));
        // Fatal, since the rows and the texts are walked together by index.
        ASSERT_EQ(page.MessageRowCount(), rows);
        NSWXChatRecordContentCell* cell = widget.MessageCell();
        for (int row = 0; row < rows; ++row) {
            const std::string name = "edition " + std::to_string(edition) + " row " + std::to_string(row);
            // The card of the usual size holds a line of each text in the edition's fonts.
            EXPECT_EQ(cell->RowHeight(row), 140) << name;
            // A fixed width of 600 is enough here: the card's size and lines do not follow from
            // the cell's width.
            const WxCellFrames f = cell->FramesOf(row, 600);
            EXPECT_EQ(f.content.size(), kWxCardSize) << name;
            // An empty text takes no line, and a text with content gets at least one, however long
            // the other is.
            EXPECT_EQ(f.cardTitleLines > 0, !texts[row].first.isEmpty()) << name;
            EXPECT_EQ(f.cardTextLines > 0, !texts[row].second.isEmpty()) << name;
        }
        // A long description under a title shows two lines or more (as many as the font's lines
        // fit); without a title, one more.
        const int underTitle = cell->FramesOf(0, 600).cardTextLines;
        EXPECT_GE(underTitle, 2) << "edition " << edition;
        // Without a title its line and the gap of 4 fall to the description. With lines of 21 and
        // 19 in a column of 74 that is three lines instead of two.
        EXPECT_EQ(cell->FramesOf(3, 600).cardTextLines, underTitle + 1);
        EXPECT_EQ(cell->FramesOf(4, 600).cardTitleLines, 1);
        // The endless title is held to one line, so the description gets the same room as under
        // the short title of row 0.
        EXPECT_EQ(cell->FramesOf(4, 600).cardTextLines, underTitle);
        EXPECT_FALSE(widget.grab().isNull());
    }
    SetTestEdition(0);
}

// A damaged backup can hold a message text megabytes long. Among ten thousand messages, its bubble
// shows the start of the text with "…" and is measured and painted as fast as any other; the search
// still looks in the whole text, and the saved file holds all of it.
TEST(ChatWidget, AHugeMessageIsShownCutButSearchedAndSavedWhole)
{
    // The word searched for stands after ten million letters, so only a search through the whole
    // text finds it.
    const QString huge =
        QStringLiteral("Start of it ") + QString(10 * 1000 * 1000, QLatin1Char('w')) + QStringLiteral(" tailword");
    NSWXChatRecordData me;
    me.Account = QStringLiteral("Me");
    // A hundred conversations of a hundred messages each, so the time limits below cover a page of
    // realistic length and not just the one text.
    for (int c = 0; c < 100; ++c) {
        QList<NSWXChatSMSData> messages;
        for (int i = 0; i < 100; ++i)
            messages << Message(WXMSG_TEXT, QStringLiteral("message %1").arg(i), 100 + i, i % 2 == 1);
        // Replaces a message in the middle and keeps its time, 100 + 50, so the order of the
        // conversation does not change.
        if (c == 42) messages[50] = Message(WXMSG_TEXT, huge, 150, false, true);
        const QString id = QStringLiteral("wxid_%1").arg(c);
        me.addWXChatFriendObj(Conversation("Me", id.toUtf8().constData(), "Ann", messages), id);
    }
    Page page;
    RecordingDelegate reports;
    page.setDelegate(&reports);
    RecordingPreviews previews;
    NSSalvaneWXChatRecordWidget widget(page, &previews);
    widget.resize(1000, 700);
    page.StartUpdateUI();
    page.AddSalvaneFile(QList<NSWXChatRecordData>{me});
    widget.show();

    // The limit of two seconds is wide for an ordinary machine and is there to catch work that
    // grows with the text's length where it should not.
    QElapsedTimer clock;
    clock.start();
    page.SearchKey(QStringLiteral("TAILWORD"));
    EXPECT_LT(clock.elapsed(), 2000);
    // One hit among a hundred conversations with the same nickname; the key below shows it is the
    // right one.
    ASSERT_EQ(page.ShownConversations().size(), 1u);
    const int conversation = page.ShownConversations()[0];
    EXPECT_EQ(page.Conversations()[size_t(conversation)].Key, QStringLiteral("wxid_42"));

    // The search is ended so that the huge message is measured and painted among its neighbours.
    page.SearchKey(QString());
    const auto& conversations = page.ShownConversations();
    // SelectFriendsEvent takes a row of the list, so the conversation's index has to be looked up
    // in the full list again.
    const auto at = std::find(conversations.begin(), conversations.end(), conversation);
    ASSERT_NE(at, conversations.end());
    page.SelectFriendsEvent(int(at - conversations.begin()));
    ASSERT_EQ(page.CurrentConversation(), conversation);
    ASSERT_EQ(page.MessageRowCount(), 100);
    int row = 0;
    while (row < 100 && page.MessageAt(row).Content.size() < 1000) ++row;
    // The loop above stops at the first long text; reaching 100 would mean that the huge message
    // is not in this conversation.
    ASSERT_LT(row, 100);
    const QString shown = WxShownText(page.MessageAt(row));
    // The first 4096 characters and the ellipsis.
    EXPECT_EQ(shown.size(), 4097);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Start of it www")));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));

    NSWXChatRecordContentCell* cell = widget.MessageCell();
    QListView* list = widget.MessageList();
    // Times the first request for this row's height made by the test, apart from the search before
    // it and the painting after it.
    clock.restart();
    const int height = cell->RowHeight(row);
    EXPECT_LT(clock.elapsed(), 2000);
    // Tall enough for the shown text, and not for the whole of it.
    EXPECT_GE(height, int(WxTextRowHeight(shown)));
    // By the formula the shown text is 4097 * 11 = 45067 points wide, which makes 180 further
    // lines and a height of 80 + 180 * 18 = 3320. The whole text would come to almost eight
    // million, so twice the former still tells them apart.
    EXPECT_LT(height, int(WxTextRowHeight(shown)) * 2);
    clock.restart();
    // A list paints only the rows in view, so the huge one is scrolled to the top before the grab
    // is timed.
    list->scrollTo(list->model()->index(row, 0), QAbstractItemView::PositionAtTop);
    EXPECT_FALSE(list->viewport()->grab().isNull());
    EXPECT_LT(clock.elapsed(), 2000);

    page.SelectWXChatRecord(conversation);
    QTemporaryDir dir;
    const SalvaneSaveResult result = page.SaveSelection()(dir.path());
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.FilesWritten.size(), 1);
    // The export must take the message's Content and not the shortened text the bubble shows.
    EXPECT_TRUE(ReadAll(result.FilesWritten[0]).contains(huge.toUtf8()));
}

}  // namespace
