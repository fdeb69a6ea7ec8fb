/*
 * Flattens a delivery of any category into rows of text, then shows and saves those rows without
 * knowing the category's fields. RecordsOf passes the delivery to PlaceholderRows, where the type
 * it holds selects the branch that builds the rows. The table model keeps no copy but asks the
 * page for the shown record when a cell is needed. SaveRecords returns a job with its own rows and
 * file name, which does its work when called with a folder.
 */
#include "PlaceholderPage.h"

#include <QHeaderView>
#include <QTableView>

#include "CsvFile.h"
#include "SalvaneCategory.h"
#include "SalvaneRecordModel.h"
#include "SalvaneTablePageView.h"
#include "app/NSLanguageText.h"
#include "scan/ExhaustiveVisit.h"

namespace {

// A limit for the table alone. A WeChat contact has six texts: three are shown, while search and
// CSV use all six.
constexpr int kShownColumns = 3;

void AddFiles(QList<PlaceholderRow>& rows, const QList<NSDeletedFile>& files)
{
    for (const NSDeletedFile& f : files) {
        // A file without a valid time still gets a second, empty text, so file rows have the same
        // length.
        rows.append({f.DeleteMark,
                     {f.FileName, f.mtime.isValid() ? f.mtime.toString(QStringLiteral("yyyy-MM-dd")) : QString()}});
    }
}

// Adds a group's own contacts, then descends into its nested groups, so members directly follow
// the group that holds them. A contact listed in two groups gives two rows.
void AddWxGroup(QList<PlaceholderRow>& rows, const NSWXAddressBookData& group)
{
    for (const NSAddressBookInfo& c : group.AddressBook) {
        rows.append({c.bDelete, {c.Name, c.WxId, c.Phone, c.Account, c.Address, c.Signature}});
    }
    for (const NSWXAddressBookData& sub : group.NextObj) AddWxGroup(rows, sub);
}

class PlaceholderModel : public SalvaneRecordModel {
public:
    explicit PlaceholderModel(PlaceholderPage& page)
        : SalvaneRecordModel(page, QStringList(kShownColumns, QString()), &page), Page(page)
    {
    }

protected:
    QString CellText(qsizetype row, int column) const override
    {
        // The row number counts the records currently shown, so it has to be resolved through
        // ShownRecordAt, not against the full list.
        const QStringList& texts = Page.ShownRecordAt(row).Texts;
        // Rows may be shorter than the table: a file has two texts, so its third cell is empty.
        return column < texts.size() ? texts[column] : QString();
    }

private:
    PlaceholderPage& Page;
};

}  // namespace

QList<PlaceholderRow> PlaceholderRows(const SalvaneDelivery& delivery)
{
    QList<PlaceholderRow> rows;
    // One branch runs for each call. A delivery holding monostate adds nothing, and the result is
    // an empty list.
    ExhaustiveVisit(
        delivery,
        Overloaded{
            [](std::monostate) {},
            [&rows](const QList<NSDeletedFile>& value) {
        AddFiles(rows, value); },
            [&rows](const SalvaneAttachments& value) {
        AddFiles(rows, value.Pictures);
        AddFiles(rows, value.Media);
            },
            [&rows](const NSSMSDictionary& value) {
        for (auto it = value.cbegin(); it != value.cend(); ++it) {
            // The key comes first as the text naming the row, and all messages share the third
            // text: "Hi" and "Ok" become "Hi Ok".
            PlaceholderRow row{it->bDelete, {it.key(), it->Name}};
            QStringList messages;
            for (const NSSMSData& m : it->SMSDataList) messages.append(m.Content);
            row.Texts.append(messages.join(QLatin1Char(' ')));
            rows.append(row);
        }
            },
            // The records of the phone's own apps, each in its plain form.
            [&rows]<typename Record>(const QList<Record>& value) requires requires(const Record& r)
            {
                // Restricts this generic branch to lists whose record type has a PlainTexts
                // function. Other list types need a branch of their own.
                PlainTexts(r);
}
{
    for (const Record& r : value) rows.append({r.bDelete, PlainTexts(r)});
}
,
    [&rows](const std::optional<NSWXAddressBook>& value) {
        // An address book that is absent gives no rows, just like an empty one.
        if (value) {
            for (const NSWXAccountAddressBook& account : *value) {
                for (const NSWXAddressBookData& group : account.Groups) AddWxGroup(rows, group);
            }
        }
    },
    [&rows](const QList<NSWXChatRecordData>& value) {
        for (const NSWXChatRecordData& account : value) {
            for (const NSWXChatFriendData& c : account.WXChatFriendArray) {
                QStringList messages;
                for (const NSWXChatSMSData& m : c.WXSMSData) {
                    // Messages without text are skipped, so that "a", "" and "b" join to "a b"
                    // with a single space.
                    if (!m.Content.isEmpty()) messages.append(m.Content);
                }
                rows.append({c.bDelete, {c.FrinedAccount, c.Account, messages.join(QLatin1Char(' ')), c.csWxId}});
            }
        }
    },
});
return rows;
}

PlaceholderPage::PlaceholderPage(long category, QObject* parent) : SalvaneRecordPage(category, parent) {}

QList<PlaceholderRow> PlaceholderPage::RecordsOf(const SalvaneDelivery& delivery) const
{
    return PlaceholderRows(delivery);
}

SalvaneSaveJob PlaceholderPage::SaveRecords(QList<PlaceholderRow> selected) const
{
    const salvane::CategoryInfo* info = salvane::CategoryInfoOf(Category());
    // The name is settled before the job is built. Without a FileKey, or when its text is empty,
    // the category's name is used.
    QString name = info && info->FileKey ? NSLanguageText::SavePCData(info->FileKey) : QString();
    if (name.isEmpty()) name = salvane::CategoryName(Category());
    // The job captures the rows and the name by value and not the page, so it does not depend on
    // the page still existing when it runs.
    return [selected = std::move(selected), name](const QString& folder) {
        SaveTarget target(folder);
        CsvFile csv(target, target.Root(), name, QString());
        for (const PlaceholderRow& row : selected) {
            // The delete mark fills the first column and shifts the texts by one. The first row
            // that fails ends the loop, but the file is still closed and the result returned.
            if (!csv.WriteRow(QStringList{CsvDeleteMark(row.bDelete)} + row.Texts)) break;
        }
        // Closing comes before TakeResult, so the result is taken once the file is finished.
        csv.Close();
        return target.TakeResult();
    };
}

QWidget* PlaceholderPage::CreateView(QWidget* parent)
{
    auto* view = new SalvaneTablePageView(*this, new PlaceholderModel(*this), parent);
    view->SetNotice(NSLanguageText::TitleText("PagePlaceholder"));
    QHeaderView* header = view->Table()->horizontalHeader();
    // The headings are empty strings, so the header is hidden; it still controls the column widths
    // set below.
    header->hide();
    header->setResizeContentsPrecision(200);  // widths from the first rows, also for long lists
    // Stops before the last shown column: with three columns, 0 and 1 are sized to their contents.
    for (int c = 0; c + 1 < kShownColumns; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    return view;
}

std::unique_ptr<NSSalvaneCategoryPage> MakePlaceholderPage(long category)
{
    return std::make_unique<PlaceholderPage>(category);
}
