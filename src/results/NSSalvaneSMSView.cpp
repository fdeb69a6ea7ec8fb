#include "NSSalvaneSMSView.h"

#include "CsvFile.h"
#include "NSLanguageText.h"
#include "SMSConversationView.h"
#include "SalvaneCategory.h"
#include "SalvaneRecordTexts.h"
#include "SaveTarget.h"

namespace {

// A conversation as the save thread writes it: its key, its delivered record (shared, read only)
// and, when it was selected cut down by a search, the key whose matching rows are written.
struct SMSSaveItem {
    QString Key;
    NSSMSHeadData Head;
    QString CutKey;  // null: every message
};

bool RowMatches(const NSSMSData& row, const QString& lowerKey)
{
    return !row.Content.isEmpty() && row.Content.contains(lowerKey, Qt::CaseInsensitive);
}

SalvaneSaveResult SaveConversations(const std::vector<SMSSaveItem>& items, const QString& folder)
{
    SaveTarget target(folder);
    const QString header = NSLanguageText::SavePCData("SMSDataStruct");
    const QString received = NSLanguageText::SavePCData("SMSState1");
    const QString sent = NSLanguageText::SavePCData("SMSState2");
    QString dir;
    for (const SMSSaveItem& item : items) {
        const QString keyText = NSSalvaneSMSView::KeyText(item.Key);
        QList<QStringList> lines;
        for (const NSSMSData& row : item.Head.SMSDataList) {
            if (row.Alignment == SMSALIGN_TIME) continue;  // time rows are never written
            if (!item.CutKey.isNull() && !RowMatches(row, item.CutKey)) continue;
            lines.append({keyText, item.Head.Name, row.Time, row.Alignment == SMSALIGN_RECEIVED ? received : sent,
                          CsvDeleteMark(row.bDelete), CsvFreeText(row.Content)});
        }
        if (lines.isEmpty()) continue;  // no header-only files
        if (dir.isEmpty()) {
            dir = target.UseFolder(target.Root(), NSLanguageText::SavePCData("SMS"));
            if (dir.isEmpty()) break;
        }
        CsvFile csv(target, dir, SafeFileName(keyText, NSLanguageText::TitleText("Unknown")), header);
        for (const QStringList& line : lines) {
            if (!csv.WriteRow(line)) break;
        }
        csv.Close();
    }
    return target.TakeResult();
}

}  // namespace

NSSalvaneSMSView::NSSalvaneSMSView(QObject* parent) : SalvaneRecordPage(salvane::kSMS, parent)
{
    connect(this, &SalvaneListPage::ShowInfoChanged, this, &NSSalvaneSMSView::FollowShowInfo);
}

QString NSSalvaneSMSView::KeyText(const QString& key)
{
    return TextOrUnknown(key);
}

const NSSMSData& NSSalvaneSMSView::MessageRow(qsizetype i) const
{
    return Records().at(ShowInfoRecord()).Head.SMSDataList.at(ShownMessages.at(size_t(i)));
}

QList<SMSConversation> NSSalvaneSMSView::RecordsOf(const SalvaneDelivery& delivery) const
{
    QList<SMSConversation> out;
    if (const auto* map = std::get_if<NSSMSDictionary>(&delivery)) {
        out.reserve(map->size());
        for (auto it = map->cbegin(); it != map->cend(); ++it) out.append({it.key(), it.value(), it->bDelete});
    }
    return out;
}

bool NSSalvaneSMSView::HeadMatches(const SMSConversation& c, const QString& lowerKey) const
{
    if (KeyText(c.Key).contains(lowerKey, Qt::CaseInsensitive)) return true;
    return !c.Head.Name.isEmpty() && c.Head.Name.contains(lowerKey, Qt::CaseInsensitive);
}

bool NSSalvaneSMSView::RecordMatches(qsizetype record, const QString& lowerKey) const
{
    const SMSConversation& c = Records().at(record);
    if (HeadMatches(c, lowerKey)) return true;
    for (const NSSMSData& row : c.Head.SMSDataList) {
        if (RowMatches(row, lowerKey)) return true;
    }
    return false;
}

void NSSalvaneSMSView::FollowShowInfo()
{
    emit MessagesAboutToReset();
    ShownMessages.clear();
    const qsizetype record = ShowInfoRecord();
    if (record >= 0) {
        const SMSConversation& c = Records().at(record);
        const QList<NSSMSData>& rows = c.Head.SMSDataList;
        const QString key = GetSearchKey();
        const bool cut = IsSearching() && !HeadMatches(c, key);
        ShownMessages.reserve(size_t(rows.size()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!cut || RowMatches(rows[i], key)) ShownMessages.push_back(i);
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
        items.push_back({c.Key, c.Head, cut == CutKeys.end() ? QString() : cut->second});
    }
    return [items = std::move(items)](const QString& folder) { return SaveConversations(items, folder); };
}

QWidget* NSSalvaneSMSView::CreateView(QWidget* parent) { return MakeSMSConversationView(*this, parent); }

std::unique_ptr<NSSalvaneCategoryPage> MakeNSSalvaneSMSView(long) { return std::make_unique<NSSalvaneSMSView>(); }
