/*
 * Builds plain Qt value objects from the engine's linked lists, following Next from the first
 * record until it is null, so a null list gives an empty collection. Record texts pass through
 * TextOf and contact images through ContactPicture. The SMS conversion differs from the others: it
 * merges conversations with the same number, and one template serves both the reading and the
 * consuming form. Media and attachment lists share MediaFileObject. The PlainTexts overloads work
 * later, on finished objects, and nothing is kept between calls.
 */
#include "SystemConversions.h"

#include <QDate>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "app/NSLanguageText.h"
#include "app/TimeText.h"

namespace {

// A picture 106 pixels high and wider than this is not a contact picture worth its memory.
constexpr qint64 kMaxPictureWidth = 16384;

void Wait(const PauseGate& gate)
{
    // Calling an empty std::function throws std::bad_function_call, so this test is what lets a
    // caller pass no gate.
    if (gate) gate();
}

}  // namespace

QString TextOf(std::string_view utf8)
{
    // A default string_view has a null data pointer, from which fromUtf8 would make a null
    // QString.
    if (utf8.empty()) return QStringLiteral("");  // empty, never null
    // Four Chinese characters of three bytes each give a text size of 4 against 12 bytes, so the
    // text is squeezed; for plain ASCII both counts are equal and nothing is reallocated.
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // The decoding made room for one character per byte: text beyond ASCII (two or three bytes a
    // character, as Chinese is) would keep up to three times the room it needs with the page.
    if (text.size() < static_cast<qsizetype>(utf8.size())) text.squeeze();
    return text;
}

QImage ContactPicture(const QString& path)
{
    if (path.isEmpty()) return QImage();
    QImageReader reader(path);
    const QSize announced = reader.size();
    // A format that cannot announce its size gives an invalid QSize and is still decoded; only a
    // height already known to be 0 ends here, before the cost of decoding.
    if (announced.isValid() && announced.height() <= 0) return QImage();
    QImage source;
    if (!reader.read(&source) || source.isNull()) return QImage();
    const qint64 w = source.width();
    const qint64 h = source.height();
    if (w <= 0 || h <= 0) return QImage();
    // A 640 × 480 picture gives 106 × 640 / 480 = 141.33, so 141 pixels. A 1 × 1000 picture would
    // round to 0 and is raised to 1.
    const qint64 width = std::max<qint64>(1, std::llround(double(kContactPictureHeight) * double(w) / double(h)));
    // Tested before scaling, so the oversized image is never allocated and the cast to int below
    // cannot overflow: 20000 × 100 would become 21200 wide and gives a null image.
    if (width > kMaxPictureWidth) return QImage();
    return source.scaled(static_cast<int>(width), kContactPictureHeight, Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
}

namespace {

// The conversion of ConvertSMS. With a list of non-const conversations (TakeSMS) each message is
// freed once converted.
template <typename Head>
NSSMSDictionary ConvertConversations(Head* first, const PauseGate& gate)
{
    // True for SSMSHead, false for const SSMSHead. Because it is a compile-time constant, the
    // removing branch below is not compiled for a const list.
    constexpr bool take = !std::is_const_v<Head>;
    NSSMSDictionary out;
    const QString unknown = NSLanguageText::TitleText("Unknown");
    int unnamed = 1;  // conversations without a number get keys of their own, never merged
    for (Head* h = first; h; h = h->Next) {
        Wait(gate);
        QString key = TextOf(h->Phone);
        // The counter also advances for a conversation that is later dropped for lack of text, so
        // the numbers may have gaps. The made-up key also becomes the conversation's Phone.
        if (key.isEmpty()) key = unknown + QLatin1Char('_') + QString::number(unnamed++);

        // An earlier conversation with the same number takes this one's messages behind its own.
        NSSMSHeadData fresh;
        NSSMSHeadData* conv = nullptr;
        const auto found = out.find(key);
        if (found != out.end()) {
            conv = &found.value();
            // One deleted part marks the whole merged conversation. The handle number stays that
            // of the first part, and a name is taken only while none is known.
            conv->bDelete = conv->bDelete || h->Deleted;
            if (conv->Name.isEmpty()) conv->Name = TextOf(h->Name);
        } else {
            fresh.Phone = key;
            fresh.Name = TextOf(h->Name);
            fresh.nHandleId = h->HandleId;
            fresh.bDelete = h->Deleted;
            // The new conversation stays outside the map until its messages are converted. If none
            // has text, its name, handle and deleted mark are not passed on to a later
            // conversation with the same number.
            conv = &fresh;
        }

        // A new conversation's messages are sized once (its list is kept as long as the page shows it).
        if (conv->SMSDataList.isEmpty()) {
            // Must count by the same test as the loop below for the room to be exact: five
            // messages, two without text, reserve 3. A merged conversation already holds messages
            // and skips this.
            qsizetype rows = 0;
            for (const SSMSItem* m = h->Messages.GetHead(); m; m = m->Next) rows += m->Text.empty() ? 0 : 1;
            conv->SMSDataList.reserve(rows);
        }
        for (auto* m = h->Messages.GetHead(); m;) {
            if (!m->Text.empty()) {
                NSSMSData msg;
                msg.Content = TextOf(m->Text);
                msg.nType = m->FromMe ? 1 : 0;
                msg.bDelete = m->Deleted;
                msg.lDataTime = m->Date;
                conv->SMSDataList.append(std::move(msg));
            }
            // Messages without text are removed too. The next message comes from RemoveAt, since m
            // is freed by then and its Next must not be read.
            if constexpr (take) m = h->Messages.RemoveAt(m, true);
            else m = m->Next;
        }
        // A conversation without a message that has text is left out.
        if (conv == &fresh && !fresh.SMSDataList.isEmpty()) out.insert(key, std::move(fresh));
    }
    // QMap sorts by key, so the conversations do not keep the engine's order.
    return out;
}

}  // namespace

NSSMSDictionary ConvertRecords(const SSMSHead* first, const PauseGate& gate)
{
    return ConvertConversations(first, gate);
}

// The non-const head selects the consuming form, so the same list cannot be converted again
// afterwards.
NSSMSDictionary TakeRecords(SSMSHead* first, const PauseGate& gate) { return ConvertConversations(first, gate); }

// The result refers into the contact and must not outlive it. An empty Email is returned as it is,
// so no temporary is needed.
const std::string& ContactShownName(const SContact& contact)
{
    if (!contact.Name.empty()) return contact.Name;
    return contact.Organization.empty() ? contact.Email : contact.Organization;
}

QList<NSContactData> ConvertRecords(const SContact* first, const PauseGate& gate)
{
    QList<NSContactData> out;
    for (const SContact* c = first; c; c = c->Next) {
        Wait(gate);
        NSContactData d;
        d.bDelete = c->Deleted;
        d.Name = TextOf(ContactShownName(*c));
        d.Phone = TextOf(c->Phone);
        d.Email = TextOf(c->Email);
        // A path takes Qt's file name decoding instead of TextOf. If the picture cannot be made,
        // the contact is still kept, with a null image.
        if (!c->ImagePath.empty()) d.image = ContactPicture(QFile::decodeName(QByteArray::fromStdString(c->ImagePath)));
        out.append(std::move(d));
    }
    return out;
}

QList<NSCallLogData> ConvertRecords(const SCallLog* first, const PauseGate& gate)
{
    QList<NSCallLogData> out;
    for (const SCallLog* c = first; c; c = c->Next) {
        Wait(gate);
        NSCallLogData d;
        d.bDelete = c->Deleted;
        d.Name = TextOf(c->Name);
        d.Phone = TextOf(c->Phone);
        d.nType = c->Outgoing ? 1 : 0;
        d.lDataTime = c->Date;
        d.lDuration = c->Duration;
        out.append(std::move(d));
    }
    return out;
}

QList<NSBookmarksData> ConvertRecords(const SBookMark* first, const PauseGate& gate)
{
    QList<NSBookmarksData> out;
    for (const SBookMark* b = first; b; b = b->Next) {
        // The gate comes before the filter, so a run of skipped bookmarks still holds on a pause.
        Wait(gate);
        // A bookmark without a title or without an address is no bookmark to show.
        if (b->Title.empty() || b->Url.empty()) continue;
        NSBookmarksData d;
        d.BookMarks = TextOf(b->Title);
        d.Address = TextOf(b->Url);
        d.bDelete = b->Deleted;
        out.append(std::move(d));
    }
    return out;
}

QList<NSRemindersData> ConvertRecords(const SMemo* first, const PauseGate& gate)
{
    QList<NSRemindersData> out;
    for (const SMemo* m = first; m; m = m->Next) {
        Wait(gate);
        const QString title = TextOf(m->Title);
        const QString content = TextOf(m->Content);
        // A locked note is kept even with no text at all; any other note is dropped only when both
        // texts are empty.
        if (title.isEmpty() && content.isEmpty() && !m->Locked) continue;
        NSRemindersData d;
        d.bLocked = m->Locked;
        d.Title = title;
        d.Content = content;
        d.lDataTime = m->Time;
        d.bDelete = m->Deleted;
        out.append(std::move(d));
    }
    return out;
}

QList<NSMemoData> ConvertRecords(const SReminder* first, const PauseGate& gate)
{
    QList<NSMemoData> out;
    for (const SReminder* r = first; r; r = r->Next) {
        Wait(gate);
        // Kept even when all four texts are empty: a reminder may be no more than its date.
        NSMemoData d;
        d.Title = TextOf(r->Title);
        d.Type = TextOf(r->ListName);
        d.Content = TextOf(r->Notes);
        d.Location = TextOf(r->Location);
        d.bDelete = r->Deleted;
        d.bComplete = r->Completed;
        d.lDataTime = r->Date;
        d.bFloating = r->Floating;
        out.append(std::move(d));
    }
    return out;
}

QList<NSCalendarData> ConvertRecords(const SCalendar* first, const PauseGate& gate)
{
    QList<NSCalendarData> out;
    for (const SCalendar* e = first; e; e = e->Next) {
        Wait(gate);
        NSCalendarData d;
        d.bDelete = e->Deleted;
        d.Title = TextOf(e->Title);
        d.Content = TextOf(e->Content);
        d.addres = TextOf(e->Location);
        d.lStartTime = e->StartTime;
        d.lEndTime = e->EndTime;
        // The flag must travel with the times: read as an ordinary time, a floating midnight would
        // show on the evening before in a zone west of UTC.
        d.bFloating = e->Floating;
        out.append(std::move(d));
    }
    return out;
}

NSDeletedFile MediaFileObject(const SMediaFile& file, const QString& backUpPath)
{
    NSDeletedFile d;
    d.BackUpPath = backUpPath;
    const QDate day = QDate::fromString(TextOf(file.Date), QStringLiteral("yyyy-MM-dd"));
    // An empty or malformed date, or a day that does not exist such as 2023-02-30, leaves all
    // three times null.
    if (day.isValid()) d.mtime = day.startOfDay();
    d.atime = d.mtime;
    d.ctime = d.mtime;
    d.FileName = TextOf(file.ShowName);
    // The search takes the first dot, not the last: "a.1.mov" gives "*.1.mov;".
    const qsizetype dot = d.FileName.indexOf(QLatin1Char('.'));
    if (dot >= 0) d.Suffix = QLatin1Char('*') + d.FileName.mid(dot) + QLatin1Char(';');
    d.SHA1 = TextOf(file.BackUpName);
    return d;
}

QList<NSDeletedFile> ConvertMedia(const SMediaFile* first, const QString& backUpPath)
{
    QList<NSDeletedFile> out;
    for (const SMediaFile* f = first; f; f = f->Next) out.append(MediaFileObject(*f, backUpPath));
    return out;
}

void ConvertAttachments(const SMediaFile* first, const QString& backUpPath, QList<NSDeletedFile>& pictures,
                        QList<NSDeletedFile>& media)
{
    // Appends to the caller's lists without clearing them; every kind other than MEDIA_PICTURE
    // goes to media.
    for (const SMediaFile* f = first; f; f = f->Next)
        (f->Kind == MEDIA_PICTURE ? pictures : media).append(MediaFileObject(*f, backUpPath));
}

namespace {

QString PlainTime(qint64 t) { return LocalTimeText(t, TimePattern::DashSeconds); }

}  // namespace

// In all these overloads an empty text keeps its place, so a position always means the same field.
QStringList PlainTexts(const NSContactData& c) { return {c.Name, c.Phone, c.Email}; }
QStringList PlainTexts(const NSCallLogData& c)
{
    // The duration is a bare count of seconds: a call of 75 seconds gives "75".
    return {c.Name, c.Phone, PlainTime(c.lDataTime), QString::number(c.lDuration)};
}
QStringList PlainTexts(const NSBookmarksData& b) { return {b.BookMarks, b.Address}; }
QStringList PlainTexts(const NSMemoData& r) { return {r.Title, r.Type, r.Content, r.Location, PlainTime(r.lDataTime)}; }
QStringList PlainTexts(const NSRemindersData& n) { return {n.Title, PlainTime(n.lDataTime), n.Content}; }
QStringList PlainTexts(const NSCalendarData& e)
{
    // The location stands between the two times, so the end time is the fourth entry.
    return {e.Title, PlainTime(e.lStartTime), e.addres, PlainTime(e.lEndTime), e.Content};
}
