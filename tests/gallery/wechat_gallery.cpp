// The gallery's windows of the WeChat pages: the contacts page (an account's friends with one
// contact in the pane, and a chat room), and the chat page with a conversation holding every kind
// of message (text, picture, voice, video, contact card, link, location, calls, red packet,
// sticker, system message, deleted ones in red) on both sides, its end, and a message search.
// Pictures and video thumbnails are made here; avatars and link pictures show their default
// pictures, as without network.

#include "Gallery.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <iterator>
#include <memory>

#include "NSLanguageText.h"
#include "NSSalvaneWXAddressBookView.h"
#include "NSSalvaneWXAddressBookWidget.h"
#include "NSSalvaneWXChatRecordView.h"
#include "NSSalvaneWXChatRecordWidget.h"
#include "NSWXChatRecordContentCell.h"
#include "WxChatGeometry.h"
#include "../wechat_views/WxViewsTestSupport.h"

namespace {

// A picture w x h in a colour of its own, as JPEG, in the gallery's backup folder; its path.
QString StoredPicture(const QString& name, int w, int h, int hue)
{
    // Created on the first call and kept until the program ends, so the paths stored in messages
    // stay usable after the chats have been built.
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // The name alone identifies a picture: a second call with the same name returns the first
    // file, whatever size or hue it asks for. A new picture therefore needs a new name.
    if (QFile::exists(path)) return path;
    // A new QImage has undefined pixels. The gradient below covers the whole rectangle, so none of
    // them reach the file.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv(hue, 80, 250));
    // The remainder keeps the hue within 0 to 359. A hue of 200 gives 240 here and 320 for the
    // ground, a hue of 30 gives 70 and 150.
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 150, 210));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 100));
    // Positions scale with the picture. At 160 x 120 the disc is centred at (112, 38.4) with a
    // radius of 16.8, and the ground starts at y = 84 and is 36 high.
    p.drawEllipse(QPointF(w * 0.7, h * 0.32), h * 0.14, h * 0.14);
    p.setBrush(QColor::fromHsv((hue + 120) % 360, 110, 130));
    p.drawRect(QRectF(0, h * 0.7, w, h * 0.3));
    // Ends the painting before the image is saved, so the file holds the finished drawing.
    p.end();
    image.save(path, "JPG", 85);
    return path;
}

NSAddressBookInfo Contact(const QString& name, const QString& id, const QString& region, const QString& phone,
                          const QString& sign, bool deleted = false)
{
    NSAddressBookInfo c;
    c.Name = name;
    c.WxId = id;
    c.Address = region;
    c.Phone = phone;
    c.Signature = sign;
    c.bDelete = deleted;
    c.Account = QStringLiteral("Anna");
    return c;
}

NSWXAddressBookData Group(const QString& name, const char* icon, qint64 type, QList<NSAddressBookInfo> contacts)
{
    NSWXAddressBookData g;
    g.AddressBookName = name;
    g.ICO = QString::fromLatin1(icon);
    g.WXType = type;
    g.AddressBook = std::move(contacts);
    // One deleted contact is enough to mark the whole group as deleted. Only the group's own
    // contacts are looked at, not the groups nested in NextObj.
    for (const NSAddressBookInfo& c : g.AddressBook) g.bDelete = g.bDelete || c.bDelete;
    return g;
}

// The shots pick groups and contacts by position, so the order here matters: friends, public
// accounts, then chat rooms. Moving an entry changes what they select.
NSWXAddressBook Contacts()
{
    NSWXAccountAddressBook anna;
    anna.Id = 1;
    anna.Account = QStringLiteral("Anna");
    anna.WxID = QStringLiteral("wxid_anna2016");
    // The outer group has no contacts of its own; the rooms hang below it in NextObj, each with
    // its members.
    NSWXAddressBookData rooms = Group(NSLanguageText::UiText("WXGroup"), "Group_ico.png", WXGROUP_CHATROOMS, {});
    rooms.NextObj = {Group(QStringLiteral("家人群"), "Group_ico.png", 0,
                           {Contact(QStringLiteral("爸爸"), QStringLiteral("dad_wang"), QStringLiteral("浙江 杭州"),
                                    QString(), QString()),
                            Contact(QStringLiteral("妈妈"), QStringLiteral("mum_li"), QStringLiteral("浙江 杭州"),
                                    QString(), QString(), true)}),
                     Group(QStringLiteral("Hiking club, weekend trips"), "Group_ico.png", 0,
                           {Contact(QStringLiteral("Carlos Díaz"), QStringLiteral("carlos_d"), QStringLiteral("Spain"),
                                    QString(), QString())})};
    // Set by hand because Group saw an empty contact list. The first room has a deleted member,
    // and the mark has to show on the outer group too.
    rooms.bDelete = true;
    // The friends cover the cases the table has to cope with: a complete entry, a name and
    // signature that are very long, a deleted contact, and one without id, phone or signature.
    anna.Groups = {Group(NSLanguageText::UiText("WXFriends"), "friends_ico.png", WXGROUP_FRIENDS,
                         {Contact(QStringLiteral("王小明"), QStringLiteral("xiaoming_88"), QStringLiteral("广东 深圳"),
                                  QStringLiteral("+86 138 0013 8000"), QStringLiteral("每天进步一点点")),
                          Contact(QStringLiteral("Dr. Jonathan Alexander Whitfield-Smythe"), QStringLiteral("jaws"),
                                  QStringLiteral("United Kingdom"), QStringLiteral("+44 20 7946 0958"),
                                  QStringLiteral("Out of office until Monday, ask Mary for anything urgent.")),
                          Contact(QStringLiteral("陳美玲"), QStringLiteral("meiling_tw"), QStringLiteral("台灣 台北"),
                                  QString(), QStringLiteral("Deleted friend"), true),
                          Contact(QStringLiteral("Lucía"), QString(), QStringLiteral("Mexico"), QString(), QString())}),
                   Group(NSLanguageText::UiText("WXPublic"), "public_ico.png", WXGROUP_PUBLIC,
                         {Contact(QStringLiteral("Weather Daily"), QStringLiteral("weather_daily"), QString(),
                                  QString(), QStringLiteral("Forecasts"))}),
                   rooms};
    // A second account, so that the page has more than one to list. It has a single group with a
    // single friend.
    NSWXAccountAddressBook work;
    work.Id = 2;
    work.Account = QStringLiteral("Anna (work)");
    work.Groups = {Group(NSLanguageText::UiText("WXFriends"), "friends_ico.png", WXGROUP_FRIENDS,
                         {Contact(QStringLiteral("Boss"), QStringLiteral("boss"), QString(), QString(), QString())})};
    NSWXAddressBook book;
    // The book is keyed by account id, so the two ids must differ or the second insert would
    // replace the first.
    book.insert(anna.Id, anna);
    book.insert(work.Id, work);
    return book;
}

// Holds a page and the widget that shows it. The page is a member, so it is already constructed
// when the constructor body hands it to the widget.
class ContactsShot : public QWidget {
public:
    ContactsShot()
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Puts the page into its waiting state. The loading shot uses the holder just like this,
        // the others go on to deliver a book with AddSalvaneFile.
        Page.StartUpdateUI();
        View = new NSSalvaneWXAddressBookWidget(Page, this);
        layout->addWidget(View);
        resize(850, 560);
    }
    NSSalvaneWXAddressBookView Page;
    NSSalvaneWXAddressBookWidget* View = nullptr;
};

const GalleryRegistration kContacts("wechat-contacts", [](const GalleryContext&) {
    auto shot = std::make_unique<ContactsShot>();
    shot->Page.AddSalvaneFile(std::optional<NSWXAddressBook>(Contacts()));
    // The first and third contacts are selected, leaving an unselected row between them. The
    // contacts can only be indexed once the book has been delivered.
    shot->Page.BookInfoSelect(shot->Page.TableContacts()[0]);
    shot->Page.BookInfoSelect(shot->Page.TableContacts()[2]);
    // Chooses the contact for the pane, a separate matter from the two selections above.
    shot->Page.SelectWXInfo(1);
    return GalleryShot(std::move(shot));
});

const GalleryRegistration kContactsRoom("wechat-contacts-room", [](const GalleryContext&) {
    auto shot = std::make_unique<ContactsShot>();
    shot->Page.AddSalvaneFile(std::optional<NSWXAddressBook>(Contacts()));
    // Index 2 is the chat rooms group, the last of Anna's three groups, and its first room is the
    // one with a deleted member.
    const auto& groups = shot->Page.OutlineGroups();
    shot->Page.AddressBookSelect(groups[2].Rooms[0]);
    shot->Page.SelectOutlineViewCell(groups[2].Rooms[0].Group);
    // Comes after the room is opened. The room has one kept and one deleted member, so the switch
    // has both kinds to act on.
    shot->Page.SetShowDeleteFile(false);
    return GalleryShot(std::move(shot));
});

const GalleryRegistration kContactsLoading("wechat-contacts-loading", [](const GalleryContext&) {
    return GalleryShot(std::make_unique<ContactsShot>());
});

// ---- chats -----------------------------------------------------------------------------------------

NSWXChatSMSData Msg(qint64 kind, const QString& content, qint64 time, bool sent, bool deleted = false)
{
    NSWXChatSMSData m = wxviews::Message(kind, content, time, sent, deleted);
    // The sender follows the direction: sent messages carry Anna's name, received ones her
    // friend's id, the same id under which AnnaChattingWithXiaoming files the conversation.
    m.csWxId = sent ? QStringLiteral("Anna") : QStringLiteral("xiaoming_88");
    return m;
}

// Anna's account with her conversation with Xiaoming.
NSWXChatRecordData AnnaChattingWithXiaoming(const QList<NSWXChatSMSData>& messages, bool deleted)
{
    NSWXChatRecordData anna;
    anna.Account = QStringLiteral("Anna");
    anna.sWxID = QStringLiteral("wxid_anna2016");
    NSWXChatFriendData main;
    main.Account = anna.Account;
    main.FrinedAccount = QStringLiteral("王小明");
    main.Date = QStringLiteral("2023-08-14");
    // The mark comes from the caller and is not worked out from the messages, so a caller that
    // adds deleted messages has to pass true itself.
    main.bDelete = deleted;
    main.WXSMSData = messages;
    anna.addWXChatFriendObj(main, QStringLiteral("xiaoming_88"));
    return anna;
}

// Builds the conversation with every kind of message first, then four short ones to fill the list,
// then an account without any conversation. The shots open row 0 to get the first one.
QList<NSWXChatRecordData> Chats()
{
    // In UTC this is 08:00 on 14 August 2023, the date the main conversation carries. The messages
    // add growing offsets in seconds, so they are in time order.
    const qint64 t = 1692000000;  // August 2023
    QList<NSWXChatSMSData> m;
    m << Msg(WXMSG_TEXT, QStringLiteral("Hi Anna! Are we still on for Saturday?"), t, false)
      << Msg(WXMSG_TEXT, QStringLiteral("Yes, 9:30 at the station, don't be late 😀"), t + 60, true)
      << Msg(WXMSG_TEXT, QStringLiteral("好的，我会带上相机和三脚架。天气预报说周六是晴天，应该能拍到很好的日出照片。"),
             t + 120, false);
    // For a picture the content is the path of the image file. This one is wide and the video's
    // thumbnail below is tall, so both shapes get laid out.
    NSWXChatSMSData picture = Msg(WXMSG_PICTURE, StoredPicture("thumb1.jpg", 160, 120, 200), t + 180, false);
    m << picture;
    // Voice messages have no content here. There is one on each side, to show the bubble in both
    // directions.
    NSWXChatSMSData voice = Msg(WXMSG_VOICE, QString(), t + 240, true);
    m << voice;
    m << Msg(WXMSG_VOICE, QString(), t + 250, false);
    m << Msg(WXMSG_VIDEO, StoredPicture("thumb2.jpg", 120, 160, 30), t + 300, true);
    // A card keeps its data in the details and leaves the content empty. The field BcardPhone is
    // given an account id here, not a phone number.
    NSWXChatSMSData card = Msg(WXMSG_CARD, QString(), t + 360, false);
    card.EditDetails().BcardNickName = QStringLiteral("陳美玲");
    card.EditDetails().BcardPhone = QStringLiteral("meiling_tw");
    card.EditDetails().BacrdHeadImage = QStringLiteral("contact_logo.png");
    m << card;
    // The content holds the link's description, while title and address go into the details.
    NSWXChatSMSData link = Msg(
        WXMSG_LINK, QStringLiteral("Ten easy trails within two hours of the city, with maps and tips"), t + 420, true);
    link.EditDetails().ULRTitle = QStringLiteral("Best weekend hikes");
    link.EditDetails().URL = QStringLiteral("https://example.org/hikes");
    m << link;
    m << Msg(WXMSG_LOCATION, QStringLiteral("West Lake, Hangzhou"), t + 480, false);
    NSWXChatSMSData call = Msg(WXMSG_CALL, QString(), t + 540, false);
    // One call has a length and is marked as voice. The other, further down, has length 0 and
    // leaves that mark unset, so the two take different texts.
    call.EditDetails().CallTime = 125;
    call.EditDetails().bIsVoice = true;
    m << call;
    NSWXChatSMSData video = Msg(WXMSG_CALL, QString(), t + 600, true);
    video.EditDetails().CallTime = 0;
    m << video;
    m << Msg(WXMSG_RED_PACKET, QString(), t + 660, false);
    // The content is the edition's own word for a sticker in square brackets, so it changes with
    // the language.
    m << Msg(WXMSG_EMOTICON, QLatin1Char('[') + NSLanguageText::TitleText("WXSMSEXP") + QLatin1Char(']'), t + 700,
             true);
    m << Msg(10000, QStringLiteral("\"Xiaoming\" recalled a message"), t + 720, false);
    // One deleted message on each side, so the red shows in received and in sent bubbles.
    m << Msg(WXMSG_TEXT, QStringLiteral("This message was deleted and found again."), t + 780, false, true);
    m << Msg(WXMSG_TEXT, QStringLiteral("Mine too — deleted, recovered."), t + 840, true, true);

    NSWXChatRecordData anna = AnnaChattingWithXiaoming(m, true);
    const char* names[] = {"Hiking club, weekend trips and everything else we plan together", "Carlos Díaz", "家人群",
                           "Weather Daily"};
    // The bound must match the number of names above.
    for (int i = 0; i < 4; ++i) {
        NSWXChatFriendData c;
        c.Account = anna.Account;
        c.FrinedAccount = QString::fromUtf8(names[i]);
        // Padded to two digits: i = 0 gives 2023-08-10, i = 1 gives 2023-08-09, and i = 3 gives
        // 2023-08-07.
        c.Date = QStringLiteral("2023-08-%1").arg(10 - i, 2, 10, QLatin1Char('0'));
        // Only the third conversation is marked as deleted, so the list shows a marked row among
        // unmarked ones.
        c.bDelete = i == 2;
        // Gives 1, 8, 15 and 22 messages for i from 0 to 3, so no conversation is empty. Even k
        // are received and odd k sent.
        for (int k = 0; k <= i * 7; ++k)
            c.WXSMSData << Msg(WXMSG_TEXT, QStringLiteral("hello %1").arg(k), t - 86400 * (i + 1) + k, k % 2);
        anna.addWXChatFriendObj(c, QStringLiteral("wxid_%1").arg(i));
    }
    // No conversations are added to this account, which covers an account with an empty list.
    NSWXChatRecordData work;
    work.Account = QStringLiteral("Anna (work)");
    return {anna, work};
}

class ChatShot : public QWidget {
public:
    explicit ChatShot(QSize size)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        Page.StartUpdateUI();
        View = new NSSalvaneWXChatRecordWidget(Page, nullptr, this);
        layout->addWidget(View);
        resize(size);
    }
    void Open(int row)
    {
        // Sets the current row of the table, as choosing it by hand would. The chats must have
        // been delivered first, or there is no row to choose.
        View->ConversationTable()->setCurrentIndex(View->ConversationTable()->model()->index(row, 0));
    }
    // Lets the list lay out its rows and the thumbnails arrive.
    void Settle()
    {
        // The widget has to be visible, because Qt ignores repaint on a hidden one and the rows
        // would never be drawn.
        show();
        QElapsedTimer clock;
        clock.start();
        // Draws once before looking at the count, since before the first paint it could be zero
        // simply because no row has asked for a thumbnail yet. The wait ends after five seconds
        // even if some are still pending, so a thumbnail that never arrives cannot hang the
        // gallery.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            View->MessageList()->viewport()->repaint();
        } while (View->MessageCell()->PendingThumbnails() > 0 && clock.elapsed() < 5000);
        // One more round of events, for updates that the last thumbnail set off.
        GalleryProcessEvents(50);
    }
    NSSalvaneWXChatRecordView Page;
    NSSalvaneWXChatRecordWidget* View = nullptr;
};

const GalleryRegistration kChat("wechat-chat", [](const GalleryContext&) {
    // Much taller than the other chat shots, to get as many kinds of message as possible into one
    // picture.
    auto shot = std::make_unique<ChatShot>(QSize(1000, 1500));
    shot->Page.AddSalvaneFile(Chats());
    shot->Open(0);
    // Selecting is separate from opening: the first and third conversations are selected, while
    // the one opened above stays in the message list.
    shot->Page.SelectWXChatRecord(shot->Page.ShownConversations()[0]);
    shot->Page.SelectWXChatRecord(shot->Page.ShownConversations()[2]);
    shot->Settle();
    return GalleryShot(std::move(shot));
});

const GalleryRegistration kChatEnd("wechat-chat-end", [](const GalleryContext&) {
    auto shot = std::make_unique<ChatShot>(QSize(850, 560));
    shot->Page.AddSalvaneFile(Chats());
    shot->Open(0);
    shot->Settle();
    shot->View->MessageList()->scrollToBottom();
    // Settled a second time because scrolling brings other rows into view, whose thumbnails may
    // not have been loaded yet. The first time gives the list its row heights, which the scroll to
    // the end depends on.
    shot->Settle();
    return GalleryShot(std::move(shot));
});

const GalleryRegistration kChatSearch("wechat-chat-search", [](const GalleryContext&) {
    auto shot = std::make_unique<ChatShot>(QSize(850, 560));
    shot->Page.AddSalvaneFile(Chats());
    // The key is set before a row is opened, so row 0 is taken from the list as it stands with the
    // search in force.
    shot->Page.SearchKey(QStringLiteral("a"));
    shot->Open(0);
    shot->Settle();
    return GalleryShot(std::move(shot));
});

// Link cards of every shape: short and long texts, Han text, no description, no title.
QList<NSWXChatRecordData> LinkChats()
{
    const qint64 t = 1692000000;
    // Each row is one card shape. An empty string means that the card lacks that part, and the
    // last row lacks both, leaving only the address.
    const struct {
        const char* Title;
        const char* Text;
    } links[] = {
        {"Best weekend hikes", "Ten easy trails"},
        {"Best weekend hikes near the city: ten easy trails for everyone",
         "Ten easy trails within two hours of the city, with maps, bus times and tips for every season"},
        {"周末徒步：城市周边十条轻松路线，附地图和出行小贴士",
         "周末去哪儿？城市周边两小时车程内的十条轻松徒步路线，附地图、公交时刻和四季出行小贴士"},
        {"A title and nothing else, long enough to take a second line", ""},
        {"", "No title: the description has the card to itself and shows as many whole lines as fit there"},
        {"", ""},
    };
    QList<NSWXChatSMSData> m;
    for (int i = 0; i < int(std::size(links)); ++i) {
        // The cards are a minute apart and alternate sides: i = 0, 2 and 4 are received, i = 1, 3
        // and 5 are sent.
        NSWXChatSMSData link = Msg(WXMSG_LINK, QString::fromUtf8(links[i].Text), t + 60 * i, i % 2 == 1);
        link.EditDetails().ULRTitle = QString::fromUtf8(links[i].Title);
        link.EditDetails().URL = QStringLiteral("https://example.org/%1").arg(i);
        m << link;
    }
    // None of the link messages is deleted, so the conversation is not marked either.
    return {AnnaChattingWithXiaoming(m, false)};
}

const GalleryRegistration kChatLinks("wechat-chat-links", [](const GalleryContext&) {
    auto shot = std::make_unique<ChatShot>(QSize(850, 960));
    shot->Page.AddSalvaneFile(LinkChats());
    shot->Open(0);
    shot->Settle();
    return GalleryShot(std::move(shot));
});

const GalleryRegistration kChatLoading("wechat-chat-loading", [](const GalleryContext&) {
    // No chats are delivered, so the page stays in the waiting state that the constructor put it
    // in.
    return GalleryShot(std::make_unique<ChatShot>(QSize(850, 560)));
});

}  // namespace
