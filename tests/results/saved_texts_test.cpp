// Saved texts are the phone's texts: every text category's page saves a record whose texts hold
// commas, quotes and line breaks ("\n", "\r\n", a lone "\r"), and its file read back by RFC 4180
// gives each text exactly as recovered, in its own column.

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "ReadCsv.h"
#include "ResultsTestSupport.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "WidgetTestApp.h"
#include "wechat/CWxSMS.h"

namespace {

using namespace salvane;

// A category, the delivery of one record whose texts are all `text`, and the columns of its saved
// row that hold them.
struct TextCategory {
    const char* Name;
    long Category;
    // Builds a fresh record around the given text, so one entry serves every sample text.
    std::function<SalvaneDelivery(const QString& text)> Delivery;
    // Counted from 0, as they index the parsed row directly.
    std::vector<int> TextColumns;
};

// Each entry puts the same text into several fields of one record and lists the columns where it
// must come back. Fields that serve as keys or account names keep fixed values. When a page gains
// or moves a column, the list at the end of its entry has to follow.
std::vector<TextCategory> Categories()
{
    const qint64 t = 1462116600;  // 2016-05-01 15:30:00 UTC
    return {
        {"SMS",
         kSMS,
         [=](const QString& text) {
             NSSMSHeadData head;
             // The phone number stays fixed because it is also the key of the conversation; the
             // text goes into the name and the message.
             head.Phone = QStringLiteral("10086");
             head.Name = text;
             head.SMSDataList.append({false, 0, t, text});
             NSSMSDictionary conversations;
             conversations.insert(head.Phone, head);
             return SalvaneDelivery(conversations);
         },
         {1, 5}},
        {"calls",
         kCallLog,
         [=](const QString& text) {
             NSCallLogData call;
             call.Name = text;
             // Here the number itself takes the text, since nothing is keyed by it.
             call.Phone = text;
             call.lDataTime = t;
             return SalvaneDelivery(QList<NSCallLogData>{call});
         },
         {0, 1}},
        {"contacts",
         kContact,
         [](const QString& text) {
             NSContactData contact;
             contact.Name = contact.Phone = contact.Email = text;
             return SalvaneDelivery(QList<NSContactData>{contact});
         },
         {0, 1, 2}},
        {"bookmarks",
         kBookmarks,
         [](const QString& text) {
             NSBookmarksData bookmark;
             bookmark.BookMarks = bookmark.Address = text;
             return SalvaneDelivery(QList<NSBookmarksData>{bookmark});
         },
         {0, 1}},
        {"reminders",
         kReminders,
         [=](const QString& text) {
             // The type names are crossed: the reminders page takes NSMemoData, and the notes page
             // below takes NSRemindersData.
             NSMemoData reminder;
             reminder.Title = reminder.Type = reminder.Location = reminder.Content = text;
             reminder.lDataTime = t;
             return SalvaneDelivery(QList<NSMemoData>{reminder});
         },
         {0, 1, 2, 5}},
        {"notes",
         kMemo,
         [=](const QString& text) {
             NSRemindersData note;
             note.Title = note.Content = text;
             note.lDataTime = t;
             return SalvaneDelivery(QList<NSRemindersData>{note});
         },
         {0, 2}},
        {"calendar",
         kCalendar,
         [=](const QString& text) {
             NSCalendarData event;
             event.Title = event.addres = event.Content = text;
             event.lStartTime = t;
             // One hour after the start, so the event has a valid span.
             event.lEndTime = t + 3600;
             return SalvaneDelivery(QList<NSCalendarData>{event});
         },
         {0, 1, 4}},
        {"WeChat contacts",
         kWXAddressBook,
         [](const QString& text) {
             NSAddressBookInfo contact;
             contact.bFriend = true;
             // Six fields take the text, matched by the six columns listed for this entry.
             contact.Name = contact.WxId = contact.Address = contact.Phone = contact.Signature = contact.URLImage =
                 text;
             contact.Account = QStringLiteral("Me");
             NSWXAddressBookData friends;
             friends.AddressBookName = QStringLiteral("Friends");
             // The contact is wrapped level by level: into a group, the group into an account, and
             // the account into the book under its Id.
             friends.AddressBook = {contact};
             NSWXAccountAddressBook account;
             account.Id = 1;
             account.Account = QStringLiteral("Me");
             account.Groups = {friends};
             NSWXAddressBook book;
             book.insert(account.Id, account);
             return SalvaneDelivery(std::optional<NSWXAddressBook>(book));
         },
         {0, 1, 2, 3, 4, 6}},
        {"WeChat chats",
         kWXChat,
         [=](const QString& text) {
             NSWXChatSMSData message;
             message.eType = WXMSG_TEXT;
             // Three fields take the text, but only two columns are compared.
             message.Content = message.csWxId = message.ImageUrl = text;
             message.lDataTime = t;
             NSWXChatFriendData conversation;
             conversation.Account = QStringLiteral("Me");
             conversation.FrinedAccount = QStringLiteral("Partner");
             // The partner's id is fixed and separate from the id in the message, because the
             // conversation is filed under it in the account.
             conversation.csWxId = QStringLiteral("wxid_partner");
             conversation.addWXSMSContent(message);
             NSWXChatRecordData account;
             account.Id = 1;
             account.Account = QStringLiteral("Me");
             account.sWxID = QStringLiteral("wxid_me");
             account.addWXChatFriendObj(conversation, conversation.csWxId);
             return SalvaneDelivery(QList<NSWXChatRecordData>{account});
         },
         {0, 4}},
    };
}

TEST(SavedTexts, EveryCategorySavesItsTextsExactlyAsRecovered)
{
    // Most records hold times; a fixed zone keeps the saved rows independent of the machine's own.
    FixedTimeZone zone("UTC0");
    // One sample or more for each character that CSV has to quote, among them breaks at the very
    // start and end, where trimming would show, and one text with Chinese characters.
    const QString texts[] = {
        QStringLiteral("a, b"),
        QStringLiteral("say \"hi\", \"twice\""),
        QStringLiteral("one\ntwo"),
        QStringLiteral("one\r\ntwo\r\n"),
        QStringLiteral("\n lead, \"and\" trail \r\n"),
        QStringLiteral("lone\rreturn"),
        QStringLiteral("好的，明天见, ok\n再见"),
    };
    for (const TextCategory& c : Categories()) {
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(c.Name) + ": " + text.toStdString());
            // A new page for each text, so that the file holds this record alone.
            std::unique_ptr<NSSalvaneCategoryPage> page = MakeSalvanePage(c.Category);
            ASSERT_TRUE(page);
            page->StartUpdateUI();
            page->AddSalvaneFile(c.Delivery(text));
            // The save covers what is selected, so this comes after the record is delivered and
            // before SalvaneAllSelect.
            page->AllSelect();
            QTemporaryDir dir;
            const SalvaneSaveResult result = page->SalvaneAllSelect(dir.path());
            ASSERT_TRUE(result.ok());
            QStringList files;
            // A page may report other files besides its CSV; these are left out.
            for (const QString& f : result.FilesWritten)
                if (f.endsWith(QStringLiteral(".csv"))) files << f;
            // Fatal, because files[0] is read next.
            ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();

            std::string error;
            const std::vector<QStringList> rows = ReadCsv(ReadAll(files[0]), error);
            EXPECT_EQ(error, "");
            // A line break inside a quoted text must not begin a row: "one\ntwo" still gives two
            // rows, not three.
            ASSERT_EQ(rows.size(), 2u);  // the header and the record
            // An unquoted comma would split a text such as "a, b" and make the record wider than
            // the header.
            EXPECT_EQ(rows[1].size(), rows[0].size());
            for (int column : c.TextColumns) {
                // value() gives an empty string for a column that is not there, so a short row
                // fails the comparison instead of stopping the test.
                EXPECT_EQ(rows[1].value(column).toUtf8(), text.toUtf8()) << "column " << column;
            }
        }
    }
}

}  // namespace
