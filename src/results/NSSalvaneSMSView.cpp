/*
 * Keeps the conversations of a scan, works out which rows of the clicked one are shown, and writes
 * the selected ones to CSV files. FollowShowInfo rebuilds the row numbers in ShownMessages
 * whenever the details record or its view changes, and MessageRow turns such a number back into a
 * message or its time row. CutKeys remembers, by record number, which conversations were selected
 * cut down by a search. SaveJob copies records and keys into a job that no longer needs the page,
 * and SaveConversations filters the messages by the same RowMatches the list uses.
 */
#include "NSSalvaneSMSView.h"

#include <cstring>

#include "CsvFile.h"
#include "SMSConversationView.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "SalvaneRecordTexts.h"
#include "SaveTarget.h"
#include "app/NSLanguageText.h"
#include "app/TimeText.h"

namespace {

// A conversation as the save thread writes it: its key, its delivered record (shared, read only)
// and, when it was selected cut down by a search, the key whose matching rows are written.
struct SMSSaveItem {
    QString Key;
    NSSMSHeadData Head;
    QString CutKey;  // null: every message
};

bool TextMatches(const QString& text, const QString& lowerKey)
{
    // The first test matters for an empty key, which contains would find even in an empty text.
    return !text.isEmpty() && text.contains(lowerKey, Qt::CaseInsensitive);
}

// Goes through MessageText, so a message with only an attachment is found by the word shown for
// it.
bool RowMatches(const NSSMSData& row, const QString& lowerKey)
{
    return TextMatches(NSSalvaneSMSView::MessageText(row), lowerKey);
}

// Whether a message's text holds nothing but the marks of attachments (and white space), or
// nothing at all.
bool OnlyAttachments(const QString& text)
{
    bool marked = false;
    for (const QChar c : text) {
        if (c == QChar::ObjectReplacementCharacter) marked = true;
        else if (!c.isSpace()) return false;
    }
    // White space without a mark counts as text: two spaces leave marked false and the text is not
    // empty, so the answer is false. A mark followed by a space gives true.
    return marked || text.isEmpty();
}

// Whether a time text could hold the key at all: a time text is digits, "/", ":" and one space in
// the shape of "yyyy/MM/dd HH:mm:ss" (the year may have a fifth digit at the very end of time). A
// key that fits nowhere in that shape (a phone number, a word) spares formatting every message's
// time to look.
bool KeyMayMatchTimes(const QString& lowerKey)
{
    for (const char* shape : {"0000/00/00 00:00:00", "00000/00/00 00:00:00"}) {
        const qsizetype length = qsizetype(std::strlen(shape));
        // Slides the key along the shape, where "0" stands for any digit. "2016/05" fits at
        // position 0; "12345" fits only the second shape, since the first has no five digits in a
        // row; "555-1234" fits nowhere because of the dash. A key longer than the shape never
        // enters the loop, and an empty one fits at once.
        for (qsizetype at = 0; at + lowerKey.size() <= length; ++at) {
            bool fits = true;
            for (qsizetype i = 0; fits && i < lowerKey.size(); ++i) {
                const char s = shape[at + i];
                const QChar c = lowerKey[i];
                fits = s == '0' ? c >= QLatin1Char('0') && c <= QLatin1Char('9') : c == QLatin1Char(s);
            }
            if (fits) return true;
        }
    }
    return false;
}

// A message's time text in a pass over many (NSSalvaneSMSView::TimeText's text).
QString TimeOf(const LocalTimeTexts& times, const NSSMSData& row)
{
    const QString text = times(row.lDataTime);
    return text.isNull() ? QStringLiteral("") : text;
}

bool TimeMatches(const LocalTimeTexts& times, const NSSMSData& row, const QString& lowerKey)
{
    return TextMatches(times(row.lDataTime), lowerKey);
}

// Works from its arguments and the language texts alone. The texts and the time formatter are
// prepared once for all conversations.
SalvaneSaveResult SaveConversations(const std::vector<SMSSaveItem>& items, const QString& folder)
{
    SaveTarget target(folder);
    const QString header = NSLanguageText::SavePCData("SMSDataStruct");
    const QString received = NSLanguageText::SavePCData("SMSState1");
    const QString sent = NSLanguageText::SavePCData("SMSState2");
    const LocalTimeTexts times(TimePattern::SlashSeconds);
    QString dir;
    for (const SMSSaveItem& item : items) {
        const QString keyText = NSSalvaneSMSView::KeyText(item.Key);
        QList<QStringList> lines;
        for (const NSSMSData& row : item.Head.SMSDataList) {
            // Tests for null, not for empty, because null is the mark of a conversation taken
            // whole. Times are not compared here, so a message whose time row alone matched is
            // left out.
            if (!item.CutKey.isNull() && !RowMatches(row, item.CutKey)) continue;
            lines.append({keyText, item.Head.Name, TimeOf(times, row), row.nType != 0 ? sent : received,
                          CsvDeleteMark(row.bDelete), NSSalvaneSMSView::MessageText(row)});
        }
        if (lines.isEmpty()) continue;  // no header-only files
        // The folder is made for the first conversation that has lines, so a save in which nothing
        // matched leaves no empty folder behind. Without a folder no later file could be written
        // either, hence the break.
        if (dir.isEmpty()) {
            dir = target.UseFolder(target.Root(), NSLanguageText::SavePCData("SMS"));
            if (dir.isEmpty()) break;
        }
        CsvFile csv(target, dir, SafeFileName(keyText, NSLanguageText::TitleText("Unknown")), header);
        for (const QStringList& line : lines) {
            // A failed row ends this file only: it is still closed, and the loop goes on with the
            // next conversation.
            if (!csv.WriteRow(line)) break;
        }
        csv.Close();
    }
    return target.TakeResult();
}

}  // namespace

NSSalvaneSMSView::NSSalvaneSMSView(QObject* parent) : SalvaneRecordPage(salvane::kSMS, parent)
{
    // The message list is derived from the base page's details record, so it is rebuilt each time
    // the base reports a change there.
    connect(this, &SalvaneListPage::ShowInfoChanged, this, &NSSalvaneSMSView::FollowShowInfo);
}

QString NSSalvaneSMSView::KeyText(const QString& key) { return TextOrUnknown(key); }

QString NSSalvaneSMSView::TimeText(const NSSMSData& message)
{
    const QString text = LocalTimeText(message.lDataTime, TimePattern::SlashSeconds);
    return text.isNull() ? QStringLiteral("") : text;
}

QString NSSalvaneSMSView::MessageText(const NSSMSData& message)
{
    return OnlyAttachments(message.Content) ? NSLanguageText::TitleText("AttachmentMessage") : message.Content;
}

NSSalvaneSMSView::Row NSSalvaneSMSView::MessageRow(qsizetype i) const
{
    // Undoes the numbering of ShownMessages: 6 is the time row of message 3 and 7 is message 3
    // itself. A conversation must be clicked and i must be below the size of MessageRows.
    const qsizetype shown = ShownMessages.at(size_t(i));
    return Row(Records().at(ShowInfoRecord()).Head.SMSDataList.at(shown / 2), shown % 2 == 0);
}

QList<SMSConversation> NSSalvaneSMSView::RecordsOf(const SalvaneDelivery& delivery) const
{
    QList<SMSConversation> out;
    // A delivery of another kind leaves the list empty.
    if (const auto* map = std::get_if<NSSMSDictionary>(&delivery)) {
        out.reserve(map->size());
        for (auto it = map->cbegin(); it != map->cend(); ++it) out.append({it.key(), it.value(), it->bDelete});
    }
    return out;
}

bool NSSalvaneSMSView::HeadMatches(const SMSConversation& c, const QString& lowerKey) const
{
    // Compares the shown text of the key, so searching for the word used for an empty key finds
    // that conversation.
    if (KeyText(c.Key).contains(lowerKey, Qt::CaseInsensitive)) return true;
    return !c.Head.Name.isEmpty() && c.Head.Name.contains(lowerKey, Qt::CaseInsensitive);
}

bool NSSalvaneSMSView::RecordMatches(qsizetype record, const QString& lowerKey) const
{
    const SMSConversation& c = Records().at(record);
    // The tests run from cheap to costly: key and name, then the message texts, and only then the
    // times, which have to be formatted for each message and are skipped when the key cannot fit
    // one.
    if (HeadMatches(c, lowerKey)) return true;
    for (const NSSMSData& row : c.Head.SMSDataList) {
        if (RowMatches(row, lowerKey)) return true;
    }
    if (!KeyMayMatchTimes(lowerKey)) return false;
    const LocalTimeTexts times(TimePattern::SlashSeconds);
    for (const NSSMSData& row : c.Head.SMSDataList) {
        if (TimeMatches(times, row, lowerKey)) return true;
    }
    return false;
}

void NSSalvaneSMSView::FollowShowInfo()
{
    // Sent together with MessagesReset even when no conversation is clicked; the list between them
    // is then left empty.
    emit MessagesAboutToReset();
    ShownMessages.clear();
    const qsizetype record = ShowInfoRecord();
    if (record >= 0) {
        const SMSConversation& c = Records().at(record);
        const QList<NSSMSData>& rows = c.Head.SMSDataList;
        const QString key = GetSearchKey();
        // A conversation found by its key or name is shown whole, so its rows are filtered only
        // when the head does not match.
        const bool cut = IsSearching() && !HeadMatches(c, key);
        const bool byTime = cut && KeyMayMatchTimes(key);
        const LocalTimeTexts times(TimePattern::SlashSeconds);
        ShownMessages.reserve(size_t(2 * rows.size()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The time row goes in before its message, which keeps the numbers ascending. If
            // message 3 matches by text alone the list gets 7, by time alone 6, by both 6 and 7.
            if (!cut || (byTime && TimeMatches(times, rows[i], key))) ShownMessages.push_back(2 * i);
            if (!cut || RowMatches(rows[i], key)) ShownMessages.push_back(2 * i + 1);
        }
    }
    emit MessagesReset();
}

void NSSalvaneSMSView::StartUpdateUI()
{
    CutKeys.clear();
    SalvaneRecordPage::StartUpdateUI();
}

void NSSalvaneSMSView::AddSalvaneFile(const SalvaneDelivery& delivery)
{
    // The keys are filed under record numbers, which would point at other conversations once the
    // records are replaced.
    CutKeys.clear();
    SalvaneRecordPage::AddSalvaneFile(delivery);
}

void NSSalvaneSMSView::ClearData()
{
    CutKeys.clear();
    SalvaneRecordPage::ClearData();
}

void NSSalvaneSMSView::AllSelect()
{
    // Selecting everything this way takes conversations whole, so no cut may remain from an
    // earlier search.
    CutKeys.clear();
    SalvaneRecordPage::AllSelect();
}

void NSSalvaneSMSView::ClearSelect()
{
    CutKeys.clear();
    SalvaneRecordPage::ClearSelect();
}

void NSSalvaneSMSView::AllSelectButtonEvent(bool on)
{
    // Starts from an empty map in either direction: turning the box off leaves no cuts, and
    // turning it on under a new key does not keep those of the old one.
    CutKeys.clear();
    if (on && IsSearching()) {
        // The conversations as the search shows them: those found by their rows alone are cut.
        const QString key = GetSearchKey();
        const qsizetype shown = qsizetype(ShownCount());
        for (qsizetype row = 0; row < shown; ++row) {
            const qsizetype record = ShownRecord(row);
            if (!HeadMatches(Records().at(record), key)) CutKeys.emplace(record, key);
        }
    }
    SalvaneRecordPage::AllSelectButtonEvent(on);
}

// The map is keyed by record and not by shown row, hence ShownRecord. Ticking and unticking both
// drop the cut.
void NSSalvaneSMSView::SetShownSelected(qsizetype row, bool on)
{
    // A conversation ticked by its own box is taken whole.
    CutKeys.erase(ShownRecord(row));
    SalvaneRecordPage::SetShownSelected(row, on);
}

SalvaneSaveJob NSSalvaneSMSView::SaveRecords(QList<SMSConversation> selected) const
{
    std::vector<SMSSaveItem> items;
    items.reserve(size_t(selected.size()));
    // Gets records without their numbers, so no cut can be looked up and each is written whole.
    for (SMSConversation& c : selected) items.push_back({std::move(c.Key), std::move(c.Head), QString()});
    return [items = std::move(items)](const QString& folder) { return SaveConversations(items, folder); };
}

SalvaneSaveJob NSSalvaneSMSView::SaveJob(const std::vector<qsizetype>& selected) const
{
    std::vector<SMSSaveItem> items;
    items.reserve(selected.size());
    for (qsizetype record : selected) {
        const SMSConversation& c = Records().at(record);
        const auto cut = CutKeys.find(record);
        // A copy of record and key goes into the job, so later ticks, searches or a cleared page
        // do not alter a save under way. A record without an entry gets the null key, which means
        // every message.
        items.push_back({c.Key, c.Head, cut == CutKeys.end() ? QString() : cut->second});
    }
    return [items = std::move(items)](const QString& folder) { return SaveConversations(items, folder); };
}

QWidget* NSSalvaneSMSView::CreateView(QWidget* parent) { return MakeSMSConversationView(*this, parent); }

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneSMSView(long) { return std::make_unique<NSSalvaneSMSView>(); }

namespace {

const SalvanePageEntry kPage{{salvane::kSMS}, &MakeNSSalvaneSMSView};

}  // namespace
