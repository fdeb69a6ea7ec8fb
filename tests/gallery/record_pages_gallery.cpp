// The gallery's pages of the phone's own apps, each filled from the scan of a test backup (live
// and deleted records): the SMS page with a conversation open (received, sent, deleted and time
// rows), calls, contacts with the details of a contact and its photo, reminders, notes, bookmarks
// and calendar events with their details (also English texts with apostrophes and quotes).

#include "Gallery.h"

#include <QTableView>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "../results/RecordPagesFixture.h"
#include "NSSalvaneSMSView.h"
#include "SalvanePageFactory.h"
#include "SalvaneRecordPage.h"

namespace {

const recordpages::ScannedBackup& Scanned()
{
    static const recordpages::ScannedBackup scan = [] {
        recordpages::ScannedBackup s;
        if (!s.Run()) {
            std::fprintf(stderr, "record pages: the test backup could not be scanned: %s\n", s.Error.c_str());
            std::abort();
        }
        return s;
    }();
    return scan;
}

// The page of a category filled with the delivery; `act` then clicks and ticks as a person would,
// with the page's table.
GalleryShot DeliveryShot(long category, const SalvaneDelivery& delivery,
                         const std::function<void(SalvaneListPage&, QTableView&)>& act, QSize size)
{
    auto holder = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(0, 0, 0, 0);
    std::unique_ptr<NSSalvaneCategoryPage> page = MakeSalvanePage(category);
    page->StartUpdateUI();
    page->AddSalvaneFile(delivery);
    QWidget* view = page->CreateView(holder.get());
    layout->addWidget(view);
    NSSalvaneCategoryPage* kept = page.release();
    kept->setParent(holder.get());  // deleted after the view
    auto* list = qobject_cast<SalvaneListPage*>(kept);
    QTableView* table = view->findChild<QTableView*>();
    if (act && list && table) act(*list, *table);
    return GalleryShot(std::move(holder), nullptr, size);
}

// The page of a category filled with the scan's records.
GalleryShot PageShot(long category, const std::function<void(SalvaneListPage&, QTableView&)>& act = {},
                     QSize size = QSize(860, 520))
{
    return DeliveryShot(category, Scanned().Delivery(category), act, size);
}

// Clicks the first shown row whose record `pick` accepts.
template <class Record>
void ClickRow(SalvaneListPage& page, QTableView& table, const std::function<bool(const Record&)>& pick)
{
    auto& records = static_cast<SalvaneRecordPage<Record>&>(page);
    for (qsizetype row = 0; row < qsizetype(page.ShownCount()); ++row) {
        if (pick(records.ShownRecordAt(row))) {
            table.selectRow(int(row));
            return;
        }
    }
}

void OpenAlice(SalvaneListPage& page, QTableView& table)
{
    ClickRow<SMSConversation>(page, table, [](const SMSConversation& c) { return c.Key == "13800001111"; });
    page.SetShownSelected(0, true);
}

const GalleryRegistration kSms("page-sms", [](const GalleryContext&) { return PageShot(salvane::kSMS, OpenAlice); });

// As wide as the page is in the narrowest main window: the widest texts wrap at the list's width.
const GalleryRegistration kSmsNarrow("page-sms-narrow", [](const GalleryContext&) {
    return PageShot(salvane::kSMS, OpenAlice, QSize(686, 520));
});

// Messages that carry only an attachment (their text only the mark of one) among texts: their
// bubbles show the word for an attachment.
const GalleryRegistration kSmsAttachments("page-sms-attachments", [](const GalleryContext&) {
    const QString mark(QChar::ObjectReplacementCharacter);
    NSSMSHeadData head;
    head.Phone = QStringLiteral("13800001111");
    head.Name = QStringLiteral("Alice");
    const std::pair<QString, int> rows[] = {{QStringLiteral("Here is the photo from Sunday"), 0},
                                            {mark, 0},
                                            {mark + mark, 1},
                                            {QStringLiteral("Thanks!"), 1}};
    qint64 time = 1462107845;
    for (const auto& [text, sent] : rows) {
        NSSMSData m;
        m.Content = text;
        m.nType = sent;
        m.lDataTime = time += 60;
        head.SMSDataList << m;
    }
    NSSMSDictionary conversations;
    conversations.insert(head.Phone, head);
    return DeliveryShot(salvane::kSMS, conversations, OpenAlice, QSize(860, 520));
});

const GalleryRegistration kCalls("page-call-log", [](const GalleryContext&) {
    return PageShot(salvane::kCallLog, [](SalvaneListPage& page, QTableView&) { page.SetShownSelected(0, true); });
});

const GalleryRegistration kContacts("page-contacts", [](const GalleryContext&) {
    return PageShot(salvane::kContact, [](SalvaneListPage& page, QTableView& table) {
        ClickRow<NSContactData>(page, table, [](const NSContactData& c) { return !c.image.isNull(); });
        page.SetShownSelected(0, true);
    });
});

const GalleryRegistration kReminders("page-reminders", [](const GalleryContext&) {
    return PageShot(salvane::kReminders, [](SalvaneListPage&, QTableView& table) { table.selectRow(0); });
});

const GalleryRegistration kNotes("page-notes", [](const GalleryContext&) {
    return PageShot(salvane::kMemo, [](SalvaneListPage&, QTableView& table) { table.selectRow(0); });
});

const GalleryRegistration kBookmarks("page-bookmarks", [](const GalleryContext&) {
    return PageShot(salvane::kBookmarks, [](SalvaneListPage& page, QTableView&) { page.AllSelectButtonEvent(true); });
});

const GalleryRegistration kCalendar("page-calendar", [](const GalleryContext&) {
    return PageShot(salvane::kCalendar, [](SalvaneListPage&, QTableView& table) { table.selectRow(0); });
});

// English event texts with typographic apostrophes and quotes, an all-day event among them.
const GalleryRegistration kCalendarApostrophes("page-calendar-apostrophes", [](const GalleryContext&) {
    QList<NSCalendarData> events;
    NSCalendarData newYear;
    newYear.Title = QStringLiteral("New Year’s Day");
    newYear.addres = QStringLiteral("Anna’s place, 12 “Old Mill” Road");
    newYear.Content = QStringLiteral("Bring the kids’ presents – don’t forget the cake!");
    newYear.lStartTime = 1704067200;  // 2024-01-01
    newYear.lEndTime = newYear.lStartTime + 86400;
    newYear.bFloating = true;
    events << newYear;
    NSCalendarData review;
    review.Title = QStringLiteral("Q1 review: “what’s next”");
    review.addres = QStringLiteral("Room 4");
    review.lStartTime = 1704205800;  // 2024-01-02 14:30 UTC
    review.lEndTime = review.lStartTime + 3600;
    events << review;
    return DeliveryShot(
        salvane::kCalendar, events, [](SalvaneListPage&, QTableView& table) { table.selectRow(0); }, QSize(860, 520));
});

const GalleryRegistration kLoading("page-loading", [](const GalleryContext&) {
    auto page = MakeSalvanePage(salvane::kCallLog);
    page->StartUpdateUI();
    auto holder = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page->CreateView(holder.get()));
    page.release()->setParent(holder.get());
    return GalleryShot(std::move(holder), nullptr, QSize(600, 300));
});

}  // namespace
