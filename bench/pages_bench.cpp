// The category pages with large scans, offscreen, each with its widget shown: how long a page takes
// from the delivery of its records until it is drawn, how long a search takes until the result is
// drawn, and what the page keeps beside the records themselves.
//
//   pages_bench [--only NAME]
//
// Targets: a page is drawn within 1 s of its delivery, and a search within 0.3 s. The records are
// generated: 200,000 messages in 5,000 conversations, 20,000 contacts, 60,000 calls, and 20,000 of
// each other kind. Each page is one line of kBenches; a page of another library adds its line the
// same way (its delivery, the keys it is searched for, and what opening a record means).
//
// Memory is the heap in use (glibc's mallinfo2): "records" is what the delivery itself takes,
// "page" what filling the page and drawing it take on top, the records not counted again.

#include <QApplication>
#include <QImage>
#include <QTableView>
#include <QTemporaryDir>
#include <QWidget>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "BenchRun.h"
#include "NSLanguageText.h"
#include "NSSalvaneSMSView.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "SalvaneRecordPage.h"

using bench::Seconds;

namespace {

constexpr double kFillTarget = 1.0;
constexpr double kSearchTarget = 0.3;
constexpr qint64 kStart = 1462107845;  // 2016-05-01

double HeapMiB() { return double(mallinfo2().uordblks) / 1048576.0; }

const char* const kWords[] = {
    "hello",   "see you tomorrow",      "好的",      "明天见", "where are you", "on my way", "我们一起去看电影吧",
    "thanks!", "call me when you land", "晚上吃什么"};

QString Words(long n, int count)
{
    QString out;
    for (int i = 0; i < count; ++i) {
        if (i) out += QLatin1Char(' ');
        out += QString::fromUtf8(kWords[(n + i * 7) % 10]);
    }
    return out;
}

SalvaneDelivery Messages()
{
    NSSMSDictionary d;
    constexpr int kConversations = 5000;
    constexpr int kPerConversation = 40;
    for (int c = 0; c < kConversations; ++c) {
        NSSMSHeadData h;
        h.Phone = QStringLiteral("138%1").arg(c, 8, 10, QLatin1Char('0'));
        h.Name = c % 3 ? QStringLiteral("Contact %1").arg(c) : QString(QStringLiteral(""));
        h.SMSDataList.reserve(kPerConversation);
        for (int m = 0; m < kPerConversation; ++m) {
            const long n = long(c) * kPerConversation + m;
            NSSMSData row;
            row.nType = m % 2;
            row.bDelete = n % 13 == 0;
            row.lDataTime = kStart + n * 37;
            row.Content = Words(n, 1 + int(n % 9));
            h.bDelete = h.bDelete || row.bDelete;
            h.SMSDataList << row;
        }
        d.insert(h.Phone, h);
    }
    return d;
}

template <class Record, class Fill>
SalvaneDelivery Generated(int n, Fill fill)
{
    QList<Record> list;
    list.reserve(n);
    for (int i = 0; i < n; ++i) {
        Record r;
        r.bDelete = i % 10 == 0;
        fill(r, i);
        list.append(r);
    }
    return list;
}

SalvaneDelivery Contacts()
{
    return Generated<NSContactData>(20000, [](NSContactData& c, int i) {
        c.Name = i % 2 ? QStringLiteral("Contact %1").arg(i) : QStringLiteral("联系人 %1").arg(i);
        c.Phone = QStringLiteral("+86 139 %1").arg(10000000 + i);
        c.Email = QStringLiteral("person%1@example.com").arg(i);
        if (i % 20 == 0) {  // one in twenty with a photo of its own
            c.image = QImage(53, 106, QImage::Format_RGB32);
            c.image.fill(QColor::fromRgb(QRgb(0xFF000000u | unsigned(i * 2654435761u))));
        }
    });
}

SalvaneDelivery Calls()
{
    return Generated<NSCallLogData>(60000, [](NSCallLogData& c, int i) {
        c.bDelete = i % 10 < 3;
        c.nType = i % 2;
        c.lDataTime = kStart + i * 60;
        c.lDuration = i % 4000;
        c.Name = i % 4 ? QStringLiteral("Name %1 李").arg(i % 5000) : QString(QStringLiteral(""));
        c.Phone = QStringLiteral("+86 138 %1").arg(10000000 + i);
    });
}

struct PageBench {
    const char* Name;
    long Category;
    const char* Unit;  // what the records are, for the report
    std::function<SalvaneDelivery()> Make;
    std::vector<const char*> Keys;  // searched for in turn
    // Opens the first shown record (a conversation, a contact's details); empty: nothing to open.
    std::function<void(NSSalvaneCategoryPage&)> Open;
};

void OpenFirst(NSSalvaneCategoryPage& page)
{
    if (auto* list = qobject_cast<SalvaneListPage*>(&page)) list->SelectShowInfo(0);
}

const PageBench kBenches[] = {
    {"sms", salvane::kSMS, "conversations", Messages, {"13800001", "明天见", "zzz-no-match", "2099/"}, OpenFirst},
    {"calls", salvane::kCallLog, "calls", Calls, {"138 1001", "name 4999", "李", "zzz-no-match"}, {}},
    {"contacts", salvane::kContact, "contacts", Contacts, {"contact 1999", "联系人", "zzz-no-match"}, OpenFirst},
    {"bookmarks",
     salvane::kBookmarks,
     "bookmarks",
     [] {
         return Generated<NSBookmarksData>(20000, [](NSBookmarksData& b, int i) {
             b.BookMarks = QStringLiteral("Page %1 — news").arg(i);
             b.Address = QStringLiteral("https://site%1.example/path?q=%2").arg(i % 300).arg(i);
         });
     },
     {"site17.", "zzz-no-match"},
     {}},
    {"reminders",
     salvane::kReminders,
     "reminders",
     [] {
         return Generated<NSMemoData>(20000, [](NSMemoData& r, int i) {
             r.Title = QStringLiteral("Reminder %1").arg(i);
             r.Type = QStringLiteral("List %1").arg(i % 7);
             r.Content = Words(i, 6);
             r.bComplete = i % 2;
             r.lDataTime = kStart + i * 3600;
         });
     },
     {"reminder 19", "zzz-no-match"},
     OpenFirst},
    {"notes",
     salvane::kMemo,
     "notes",
     [] {
         return Generated<NSRemindersData>(20000, [](NSRemindersData& n, int i) {
             n.Title = QStringLiteral("Note %1").arg(i);
             n.Content = Words(i, 40);
             n.lDataTime = kStart + i * 3600;
         });
     },
     {"note 19", "电影", "zzz-no-match"},
     OpenFirst},
    {"calendar",
     salvane::kCalendar,
     "events",
     [] {
         return Generated<NSCalendarData>(20000, [](NSCalendarData& e, int i) {
             e.Title = QStringLiteral("Event %1").arg(i);
             e.addres = i % 3 ? QStringLiteral("Room %1").arg(i % 40) : QString(QStringLiteral(""));
             e.Content = Words(i, 5);
             e.lStartTime = kStart + i * 3600;
             e.lEndTime = e.lStartTime + 1800;
         });
     },
     {"event 19", "zzz-no-match"},
     OpenFirst},
};

// Runs the events until the widget is drawn; the seconds it took.
double Draw(QWidget& w)
{
    const auto t = std::chrono::steady_clock::now();
    QCoreApplication::processEvents();
    w.grab();
    return Seconds(t);
}

const char* Mark(double seconds, double target) { return seconds <= target ? "ok" : "OVER TARGET"; }

bool Run(const PageBench& b)
{
    const double base = HeapMiB();
    SalvaneDelivery delivery = b.Make();
    const double records = HeapMiB() - base;

    std::unique_ptr<NSSalvaneCategoryPage> page = MakeSalvanePage(b.Category);
    std::unique_ptr<QWidget> view(page->CreateView(nullptr));
    view->resize(1000, 700);
    view->show();
    page->StartUpdateUI();
    Draw(*view);
    const double before = HeapMiB();

    auto t = std::chrono::steady_clock::now();
    page->AddSalvaneFile(delivery);
    const double load = Seconds(t);
    const double fill = load + Draw(*view);
    bool ok = fill <= kFillTarget;
    std::printf("%s: %lu %s, records %.1f MiB\n", b.Name, page->RecordCount(), b.Unit, records);
    std::printf("  fill: %.3f s (page %.3f s, drawing %.3f s) %s\n", fill, load, fill - load, Mark(fill, kFillTarget));

    if (b.Open) {
        t = std::chrono::steady_clock::now();
        b.Open(*page);
        const double open = Seconds(t) + Draw(*view);
        std::printf("  open the first record: %.3f s %s\n", open, Mark(open, kSearchTarget));
        ok = ok && open <= kSearchTarget;
    }
    for (const char* key : b.Keys) {
        t = std::chrono::steady_clock::now();
        page->SearchKey(QString::fromUtf8(key));
        const double found = Seconds(t) + Draw(*view);
        std::printf("  search \"%s\": %lu shown, %.3f s %s\n", key, page->ShownCount(), found,
                    Mark(found, kSearchTarget));
        ok = ok && found <= kSearchTarget;
    }
    t = std::chrono::steady_clock::now();
    page->SearchKey(QString());
    const double cleared = Seconds(t) + Draw(*view);
    std::printf("  search cleared: %.3f s %s\n", cleared, Mark(cleared, kSearchTarget));
    ok = ok && cleared <= kSearchTarget;

    std::printf("  page memory beside the records: %.1f MiB\n", HeapMiB() - before);

    const double kept = HeapMiB();
    t = std::chrono::steady_clock::now();
    page->AllSelect();
    const SalvaneSaveJob job = page->SaveSelection();
    std::printf("  select all and copy the selection for a save: %.3f s, %.1f MiB\n", Seconds(t), HeapMiB() - kept);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QApplication app(argc, argv);
    NSLanguageText::shareInstance()->LoadLanguageTextData(0);
    const char* only = argc > 2 && std::strcmp(argv[1], "--only") == 0 ? argv[2] : nullptr;
    bool ok = true;
    for (const PageBench& b : kBenches) {
        if (only && std::strcmp(only, b.Name) != 0) continue;
        ok = Run(b) && ok;
    }
    return ok ? 0 : 1;
}
