// The WeChat pages with large data: 100,000 messages in 200 conversations of one account (one of
// them holding 20,000), handed over from a scan thread to the results page and shown by the chat
// page's widget; opening the large conversation, a message search, selecting and saving everything;
// then 20,000 contacts with their search.
//
//   wechat_bench [messages=100000] [conversations=200] [large=20000]
//
// The widgets run offscreen at 1100 x 700. One message in twenty is a picture whose thumbnail is a
// small JPEG file (its height read from the file for the row), one in fifty a call, about one in
// twenty-five a link card (its title and description laid out for the row); every text is
// different. Timings are wall-clock seconds on the main thread.

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QTableView>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "BenchRun.h"
#include "BenchScanControl.h"
#include "NSLanguageText.h"
#include "NSSalvaneView.h"
#include "NSSalvaneWXAddressBookView.h"
#include "NSSalvaneWXChatRecordView.h"
#include "NSSalvaneWXChatRecordWidget.h"
#include "NSWXChatRecordContentCell.h"
#include "WxChatGeometry.h"

using bench::Seconds;

namespace {

// Writes count small JPEG files into an existing folder and returns their paths in order. Widths
// run from 120 to 159 and heights from 90 to 149, so the size pairs repeat only after 120 files.
QStringList Thumbnails(const QString& folder, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        QImage image(120 + i % 40, 90 + i % 60, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 7 % 360, 120, 220));
        const QString path = QStringLiteral("%1/%2.pic_thum").arg(folder).arg(i);
        // The format is named because the .pic_thum ending does not tell Qt which one to write.
        image.save(path, "JPG", 80);
        paths << path;
    }
    return paths;
}

// Builds message n from its number alone, so every run gets the same data. The three special
// remainders never meet on one number, so the order of the branches does not matter: of 100
// messages in a row 5 are pictures, 2 calls, 4 links and 89 texts. The list of thumbnails must not
// be empty, since its size is a divisor.
NSWXChatSMSData Message(long n, qint64 time, const QStringList& thumbs)
{
    NSWXChatSMSData m;
    m.lDataTime = time;
    // Every third message is sent by the account's owner, the other two are received.
    m.receiveState = n % 3 ? WXRECEIVE_RECEIVED : WXRECEIVE_SENT;
    m.csWxId = m.receiveState == WXRECEIVE_SENT ? QStringLiteral("Me") : QStringLiteral("wxid_partner");
    // One message in 17 is marked deleted, whatever its kind.
    m.bDelete = n % 17 == 0;
    m.ImageUrl = QStringLiteral("http://127.0.0.1:9/avatar/%1").arg(n % 300);  // nothing answers there
    if (n % 20 == 7) {
        m.eType = WXMSG_PICTURE;
        m.Content = thumbs[int(n % thumbs.size())];
        m.EditDetails().ResourcesFile = m.Content;
    } else if (n % 50 == 11) {
        m.eType = WXMSG_CALL;
        m.EditDetails().CallTime = n % 700;
        m.EditDetails().bIsVoice = n % 2;
    } else if (n % 25 == 13) {
        m.eType = WXMSG_LINK;  // no thumbnail address: nothing is fetched
        m.EditDetails().ULRTitle = QStringLiteral("Shared page %1: weekend trips and tips").arg(n);
        m.Content = QString::fromStdString(bench::SampleText(n));
        m.EditDetails().URL = QStringLiteral("https://example.org/%1").arg(n);
    } else {
        m.eType = WXMSG_TEXT;
        m.Content = QString::fromStdString(bench::SampleText(n));
        // Gives the search for Chinese text in main() something to find.
        if (n % 9 == 0) m.Content += QStringLiteral(" 我们明天见，记得带上资料。");
    }
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    const long total = argc > 1 ? std::atol(argv[1]) : 100000;
    const long conversations = argc > 2 ? std::atol(argv[2]) : 200;
    const long large = argc > 3 ? std::atol(argv[3]) : 20000;
    // More than one conversation is needed because the messages left over from the large one are
    // divided among conversations - 1. The large one may not exceed the total, or that remainder
    // would be negative. Text that is not a number becomes 0 and is refused too.
    if (total <= 0 || conversations <= 1 || large <= 0 || large > total) {
        std::fprintf(stderr, "usage: wechat_bench [messages] [conversations > 1] [large <= messages]\n");
        return 2;
    }
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
    // value already set is respected, which allows a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NSLanguageText::shareInstance()->LoadLanguageTextData(0);

    // Has to outlive the widgets' work, since the picture messages carry only paths to the files
    // in it.
    QTemporaryDir dir;
    const QStringList thumbs = Thumbnails(dir.path(), 200);

    // ---- the delivery ----------------------------------------------------------------------------
    NSWXChatRecordData account;
    account.Account = QStringLiteral("Me");
    account.sWxID = QStringLiteral("wxid_me");
    // Rounded down; the last conversation takes what the division leaves. With the defaults 80,000
    // / 199 gives 402 for each, and the last gets 80,000 - 402 * 198 = 404.
    const long rest = (total - large) / (conversations - 1);
    long n = 0;
    const qint64 t0 = 1600000000;
    for (long c = 0; c < conversations; ++c) {
        NSWXChatFriendData conv;
        conv.Account = account.Account;
        conv.csWxId = QStringLiteral("wxid_%1").arg(c);
        // Conversations 150 to 199 reuse the names Friend 0 to Friend 49, while csWxId stays
        // different for each.
        conv.FrinedAccount = QStringLiteral("Friend %1").arg(c % 150);  // some nicknames repeat
        conv.Date = QStringLiteral("2020-09-13");
        const long count =
            c == 0 ? large : (c == conversations - 1 ? total - large - rest * (conversations - 2) : rest);
        conv.WXSMSData.reserve(count);
        // n runs on across conversations, so no message number comes twice and n ends equal to
        // total.
        for (long i = 0; i < count; ++i, ++n) {
            // Messages in a conversation are 30 seconds apart. The large one starts 3,000,000
            // seconds after the others, whose default 404 messages at most span some 12,000
            // seconds, so it is the newest and comes first in the list opened below.
            conv.WXSMSData.append(Message(n, t0 + (c == 0 ? 3000000 : 0) + i * 30, thumbs));
            // One deleted message is enough to mark the whole conversation.
            conv.bDelete = conv.bDelete || conv.WXSMSData.constLast().bDelete;
        }
        account.addWXChatFriendObj(conv, conv.csWxId);
    }
    std::printf("messages: %ld in %ld conversations (the largest %ld), peak memory after building them: %ld MiB\n", n,
                conversations, large, bench::PeakMemoryKiB() / 1024);

    // Declared before the view and the widget, so it is destroyed after them.
    bench::NoScan control;
    NSSalvaneView view(control);
    view.StartScan(std::make_shared<DeviceInfo>(), CategorySelection{});
    // The cast is not checked at run time: the number must be that of the chat page. The same
    // holds for page 12 below.
    auto* page = static_cast<NSSalvaneWXChatRecordView*>(view.Page(13));
    NSSalvaneWXChatRecordWidget widget(*page);
    widget.resize(1100, 700);
    widget.show();
    // Lets the empty window finish showing, so that this does not count into the first timing.
    QCoreApplication::processEvents();

    auto t = std::chrono::steady_clock::now();
    std::thread scan([&] { control.Delegate->Deliver<salvane::kWXChat>({account}); });
    // Joined at once, so handOver holds the thread's start and its delivery but not the filling of
    // the page, which happens on this thread afterwards.
    scan.join();
    const double handOver = Seconds(t);
    t = std::chrono::steady_clock::now();
    // Called directly so that the measured time does not include waiting for the timer to fire.
    view.UpdataSearchProgress();  // the page's 0.1 s timer takes the delivery over
    QCoreApplication::processEvents();
    widget.repaint();
    std::printf("delivery: scan thread %.3f s; the page filled and drawn %.3f s (%lu messages counted)\n", handOver,
                Seconds(t), page->RecordCount());
    // Kept for the check at the end, which compares it with the number of messages built.
    const unsigned long delivered = page->RecordCount();
    // The bench needs its own copy no longer; releasing it keeps it from taking memory through the
    // remaining steps.
    account = {};

    // ---- opening the large conversation --------------------------------------------------------
    QTableView* list = widget.ConversationTable();
    QListView* messages = widget.MessageList();
    t = std::chrono::steady_clock::now();
    // Selecting the row is what opens the conversation, as a click would. The message list lays
    // its rows out while events are processed, hence the loops that follow.
    list->setCurrentIndex(list->model()->index(0, 0));  // newest first: the large one
    // Until the first rows are laid out, then drawn.
    while (messages->visualRect(messages->model()->index(0, 0)).isEmpty() && Seconds(t) < 60)
        QCoreApplication::processEvents();
    // repaint() draws at once, while update() would only queue the drawing and leave it out of the
    // time.
    messages->viewport()->repaint();
    const double firstScreen = Seconds(t);
    const int rows = messages->model()->rowCount();
    // A row has an empty rectangle until it is laid out, even off screen, so a filled one for the
    // last row means the layout is complete. Both loops give up 60 seconds after the opening, so a
    // list that stays empty cannot hang the run.
    while (messages->visualRect(messages->model()->index(rows - 1, 0)).isEmpty() && Seconds(t) < 60)
        QCoreApplication::processEvents();
    std::printf("opening the conversation of %d messages: first screen drawn %.3f s, every row laid out %.3f s\n", rows,
                firstScreen, Seconds(t));
    t = std::chrono::steady_clock::now();
    messages->scrollToBottom();
    QCoreApplication::processEvents();
    messages->viewport()->repaint();
    std::printf("scrolled to its end and drawn: %.3f s\n", Seconds(t));

    // ---- searches -------------------------------------------------------------------------------
    for (const QString& key : {QStringLiteral("message 77"), QStringLiteral("资料"), QStringLiteral("no such words")}) {
        // Restarted for each key, so each line printed covers one search with its redrawing.
        t = std::chrono::steady_clock::now();
        page->SearchKey(key);
        QCoreApplication::processEvents();
        widget.repaint();
        std::printf("message search \"%s\": %.3f s (%lu messages, %zu conversations shown)\n", qPrintable(key),
                    Seconds(t), page->ShownCount(), page->ShownConversations().size());
    }
    t = std::chrono::steady_clock::now();
    // An empty key ends the message search, so that the name search below starts from the full
    // list.
    page->SearchKey(QString());
    QCoreApplication::processEvents();
    std::printf("search ended: %.3f s\n", Seconds(t));
    t = std::chrono::steady_clock::now();
    page->SearchKeyFGP(QStringLiteral("friend 1"));
    QCoreApplication::processEvents();
    std::printf("conversation name search: %.3f s (%zu shown)\n", Seconds(t), page->ShownConversations().size());
    // Clears the name search too, so no search is in force when everything is selected.
    page->SearchKeyFGP(QString());

    // ---- saving -----------------------------------------------------------------------------------
    t = std::chrono::steady_clock::now();
    page->AllSelect();
    // Only collects the selection into a job; the files are written when the job is called below.
    // That is why the two are timed apart.
    const SalvaneSaveJob job = page->SaveSelection();
    std::printf("select all and copy the selection: %.3f s\n", Seconds(t));
    QTemporaryDir out;
    t = std::chrono::steady_clock::now();
    // Runs on the main thread, into a temporary folder made before the clock was started.
    const SalvaneSaveResult saved = job(out.path());
    std::printf("export: %.3f s, %lld files, %s\n", Seconds(t), static_cast<long long>(saved.FilesWritten.size()),
                saved.ok() ? "ok" : "FAILED");

    // ---- contacts ----------------------------------------------------------------------------------
    NSWXAddressBook book;
    // Each of the two accounts gets 8,000 friends and 100 rooms of 20 members, 10,000 records, so
    // 20,000 in all. The check at the end expects exactly that number.
    for (int a = 1; a <= 2; ++a) {
        NSWXAccountAddressBook acc;
        acc.Id = a;
        acc.Account = QStringLiteral("Account %1").arg(a);
        NSWXAddressBookData friends;
        friends.AddressBookName = QStringLiteral("Friends");
        NSWXAddressBookData rooms;
        rooms.WXType = WXGROUP_CHATROOMS;
        for (int i = 0; i < 8000; ++i) {
            NSAddressBookInfo c;
            c.Name = QStringLiteral("Contact %1 张").arg(i);
            c.WxId = QStringLiteral("id_%1").arg(i);
            c.Phone = QStringLiteral("+86 138 %1").arg(10000000 + i);
            // Marks 728 of the 8,000 friends, which gives the deleted-only filter below something
            // to show.
            c.bDelete = i % 11 == 0;
            friends.AddressBook.append(c);
        }
        for (int r = 0; r < 100; ++r) {
            NSWXAddressBookData room;
            room.AddressBookName = QStringLiteral("Room %1").arg(r);
            for (int i = 0; i < 20; ++i) {
                NSAddressBookInfo c;
                // Numbers the members through all rooms of the account: member 3 of room 2 is
                // Member 43.
                c.Name = QStringLiteral("Member %1").arg(r * 20 + i);
                room.AddressBook.append(c);
            }
            // Rooms hang below their group through NextObj, one level deeper than the friends, who
            // stand directly in AddressBook.
            rooms.NextObj.push_back(room);
        }
        acc.Groups = {friends, rooms};
        book.insert(a, acc);
    }
    auto* contacts = static_cast<NSSalvaneWXAddressBookView*>(view.Page(12));
    t = std::chrono::steady_clock::now();
    // Same route as the chats, but here the hand-over and the filling of the page are timed as one
    // figure.
    std::thread scanContacts([&] { control.Delegate->Deliver<salvane::kWXAddressBook>(book); });
    scanContacts.join();
    view.UpdataSearchProgress();
    QCoreApplication::processEvents();
    // Read before any search or filter is applied, for the check at the end.
    const size_t contactRecords = contacts->Contacts().size();
    std::printf("contacts: %zu records delivered and shown: %.3f s\n", contactRecords, Seconds(t));
    t = std::chrono::steady_clock::now();
    // These digits stand in the phone number of every friend, from 138 10000000 to 138 10007999;
    // room members are given no number.
    contacts->SearchKey(QStringLiteral("138 1000"));
    std::printf("contacts search: %.3f s (%lu shown)\n", Seconds(t), contacts->ShownCount());
    t = std::chrono::steady_clock::now();
    // The filter is switched on while the search is still active, then the search ends, so the
    // time covers both changes and the count is for the filter alone.
    contacts->SetShowDeleteFile(true);
    contacts->SearchKey(QString());
    std::printf("contacts deleted-only filter and search end: %.3f s (%lu shown)\n", Seconds(t),
                contacts->ShownCount());

    t = std::chrono::steady_clock::now();
    view.BackHome();
    std::printf("back home: %.3f s\n", Seconds(t));
    // The peak since the program started, so it includes the bench's own copies of the data.
    std::printf("peak memory: %ld MiB\n", bench::PeakMemoryKiB() / 1024);
    // A run whose pages did not get or show the data measured nothing: it fails.
    const bool whole = delivered == static_cast<unsigned long>(n) && rows == large && contactRecords == 20000;
    if (!whole) std::fprintf(stderr, "the pages did not show every message and contact\n");
    // A failed export or an incomplete page gives exit code 1; bad arguments gave 2.
    return saved.ok() && whole ? 0 : 1;
}
