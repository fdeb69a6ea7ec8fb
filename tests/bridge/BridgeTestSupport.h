#pragma once
// Helpers of the bridge tests: a results page that records everything it is handed, a host with
// settable patterns and filter, engine records built in code, and waiting.

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "DeviceScanManager.h"
#include "NSLanguageText.h"
#include "ScanFileDelegate.h"

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace bridgetest {

// The engine's delivery of category code with the list starting at first, chosen among the
// categories of that record type (with Record void: an empty list of any category); the end of
// the run for any other code.
template <typename Record>
ScanDelivery DeliveryOf(EScanType code, const Record* first)
{
    ScanDelivery out = SScanEnd{};
    [&]<size_t... I>(std::index_sequence<I...>)
    {
        auto pick = [&]<typename List>(std::in_place_type_t<List>) {
            if constexpr (std::is_void_v<Record>) {
                if (List::Code == code) out = List{};
            } else if constexpr (requires { typename List::Record; }) {
                if constexpr (std::is_same_v<typename List::Record, Record>)
                    if (List::Code == code) out = List{first};
            }
        };
        (pick(std::in_place_type<std::variant_alternative_t<I, ScanDelivery>>), ...);
    }
    (std::make_index_sequence<std::variant_size_v<ScanDelivery>>{});
    return out;
}

// An empty list of category code.
inline ScanDelivery EmptyDeliveryOf(EScanType code) { return DeliveryOf<void>(code, nullptr); }

// Records every call, as a line each ("ScanSMS 2", "Scanning 37 100 Reading notes"), keeps a copy
// of every collection, and notes the threads it was called on.
class RecordingDelegate : public ScanFileDelegate {
public:
    // Each delivery under the name of the operation that used to receive its category.
    void Delivered(long category, const SalvaneDelivery& delivery) override
    {
        using namespace salvane;
        auto list = [&]<typename T>(const char* name, std::vector<T>& into) {
            const T& c = std::get<T>(delivery);
            Keep(name, c.size(), [&] { into.push_back(c); });
        };
        auto attachments = [&](const char* name, std::vector<Attachments>& into) {
            const SalvaneAttachments& a = std::get<SalvaneAttachments>(delivery);
            Keep(
                name, a.Pictures.size(),
                [&] {
                    into.push_back({a.Pictures, a.Media});
                },
                a.Media.size());
        };
        switch (category) {
        case kSMS: list("ScanSMS", SMS); break;
        case kContact: list("ScanContact", Contacts); break;
        case kCallLog: list("ScanCallLog", CallLogs); break;
        case kBookmarks: list("ScanBookmarks", Bookmarks); break;
        case kMemo: list("ScanMemo", Notes); break;
        case kReminders: list("ScanReminders", Reminders); break;
        case kCalendar: list("ScanCalendar", Calendar); break;
        case kPhoto: list("ScanPhoto", Photos); break;
        case kVideo: list("ScanVideo", Videos); break;
        case kMusic: list("ScanMusic", Music); break;
        case kSMSAttachment: attachments("ScanSMSAttachment", SMSAttachments); break;
        case kMemoAttachment: attachments("ScanMemoAttachment", NoteAttachments); break;
        case kWXAttachment: attachments("ScanWXAttachment", WxAttachments); break;
        case kWXAddressBook: {
            const auto& b = std::get<std::optional<NSWXAddressBook>>(delivery);
            Keep("ScanWXAddressBook", b ? b->size() : -1, [&] { WxContacts.push_back(b); });
            break;
        }
        case kWXChat: list("ScanWXChat", WxChats); break;
        default: Keep("Delivered", category, [] {}); break;
        }
    }
    void FilesMissing(long category, qint64 count) override
    {
        Keep(
            "FilesMissing", category, [] {}, count);
    }
    void Scanning(int percent, int maximum, const QString& text) override
    {
        std::lock_guard<std::mutex> g(Mutex);
        Note();
        Lines.push_back("Scanning " + std::to_string(percent) + " " + std::to_string(maximum) + " " +
                        text.toStdString());
        Percents.push_back(percent);
    }
    void ScanEnd() override
    {
        std::lock_guard<std::mutex> g(Mutex);
        Note();
        Lines.push_back("ScanEnd");
        ++Ends;
    }

    std::vector<std::string> GetCalls() const
    {
        std::lock_guard<std::mutex> g(Mutex);
        return Lines;
    }
    // The calls other than progress reports.
    std::vector<std::string> ResultCalls() const
    {
        std::vector<std::string> out;
        for (const std::string& c : GetCalls())
            if (c.rfind("Scanning", 0) != 0) out.push_back(c);
        return out;
    }
    std::vector<std::string> ProgressCalls() const
    {
        std::vector<std::string> out;
        for (const std::string& c : GetCalls())
            if (c.rfind("Scanning", 0) == 0) out.push_back(c);
        return out;
    }
    int EndCount() const { return Ends.load(); }

    using Attachments = std::pair<QList<NSDeletedFile>, QList<NSDeletedFile>>;
    std::vector<NSSMSDictionary> SMS;
    std::vector<QList<NSContactData>> Contacts;
    std::vector<QList<NSCallLogData>> CallLogs;
    std::vector<QList<NSBookmarksData>> Bookmarks;
    std::vector<QList<NSRemindersData>> Notes;
    std::vector<QList<NSMemoData>> Reminders;
    std::vector<QList<NSCalendarData>> Calendar;
    std::vector<QList<NSDeletedFile>> Photos, Videos, Music;
    std::vector<Attachments> SMSAttachments, NoteAttachments, WxAttachments;
    std::vector<std::optional<NSWXAddressBook>> WxContacts;
    std::vector<QList<NSWXChatRecordData>> WxChats;
    std::vector<int> Percents;
    std::set<std::thread::id> Threads;

private:
    void Note() { Threads.insert(std::this_thread::get_id()); }
    template <typename Fn>
    void Keep(const char* name, qsizetype count, Fn store, qsizetype second = -1)
    {
        std::lock_guard<std::mutex> g(Mutex);
        Note();
        std::string line = std::string(name) + " " + std::to_string(count);
        if (second >= 0) line += " " + std::to_string(second);
        Lines.push_back(line);
        store();
    }
    std::vector<std::string> Lines;
    std::atomic<int> Ends{0};
    mutable std::mutex Mutex;
};

// A host with patterns and a filter set by the test.
class FakeHost : public IScanBridgeHost {
public:
    ScanFileDelegate* Delegate = nullptr;
    QString Photo, Video, Audio;
    QStringList Filtered;  // user names left out

    ScanFileDelegate* scanFileDelegate() const override { return Delegate; }
    QString csPhotoSuffix() const override { return Photo; }
    QString csVideoSuffix() const override { return Video; }
    QString csAudioSuffix() const override { return Audio; }
    bool isWXChar(const QString& userName, const QString&) const override { return Filtered.contains(userName); }
};

// A bridge wired to a recording page, with its diagnostic lines caught.
struct BridgeRig {
    DeviceScanManager Bridge;
    RecordingDelegate Page;
    FakeHost Host;
    std::vector<std::string> LogLines;
    std::mutex LogMutex;

    BridgeRig()
    {
        Host.Delegate = &Page;
        Bridge.SetHost(&Host);
        Bridge.SetLogSink([this](const QString& line) {
            std::lock_guard<std::mutex> g(LogMutex);
            LogLines.push_back(line.toStdString());
        });
    }
    std::vector<std::string> Logs()
    {
        std::lock_guard<std::mutex> g(LogMutex);
        return LogLines;
    }
};

// The English text of a "Title" / "ui" key, as the tests' table has it.
inline QString Title(const char* key) { return NSLanguageText::TitleText(key); }
inline QString Ui(const char* key) { return NSLanguageText::UiText(key); }

// Builds a record list in code: each call appends one record and returns it for filling.
template <typename T>
T* Append(CRecordList<T>& list)
{
    return list.AddTail(new T);
}

// An image file's bytes in the given format.
inline QByteArray ImageBytes(int width, int height, const char* format, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Waits until pred holds, spinning the event loop when there is one.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace bridgetest
