#pragma once
// Test doubles for the scan engine: a manifest held in memory, a receiver that records what it is
// told, a parser whose behaviour a test sets, and a backup folder for the stored files.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CScanManager.h"
#include "CScanParser.h"

class FakeManifest : public IFileParser {
public:
    std::map<int, std::list<CMBDBItem*>> Lists;
    CRecordList<SWxAccount> Accounts;
    bool HasAccountList = true;

    bool GetBackUpFileName(int, const char*, char* out) override
    {
        out[0] = 0;
        return false;
    }
    std::list<CMBDBItem*>* GetFileList(int category) override
    {
        auto it = Lists.find(category);
        return it == Lists.end() ? nullptr : &it->second;
    }
    CRecordList<SWxAccount>* SearchWXAccount() override { return &Accounts; }
    CRecordList<SWxAccount>* GetWXAccountList() override { return HasAccountList ? &Accounts : nullptr; }

    void AddAccounts(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto* a = new SWxAccount;
            a->Id = i;
            Accounts.AddTail(a);
        }
    }
};

// The head of a delivered list, to compare with the engine's list; null for the end of the run.
inline const void* DeliveredHead(const ScanDelivery& delivery)
{
    return std::visit(
        [](const auto& d) -> const void* {
            if constexpr (requires { d.First; }) return d.First;
            else return nullptr;
        },
        delivery);
}

// Records every call in order, as text ("data SCANTYPE_SAFARI 1" = a delivery with one record,
// "missing SCANTYPE_PHOTO 2" = two files the backup lacks) and as figures.
class RecordingReceiver : public IScanProgress {
public:
    struct SDelivery {
        EScanType Code;
        const void* First;
        int Count;
        ScanDelivery Data;
    };
    std::vector<SDelivery> Deliveries;
    std::vector<std::string> Events;
    struct SProgress {
        EScanType Code;
        int Step, Current, Total, Account;
    };
    std::vector<SProgress> Progress;
    std::function<void(EScanType)> OnData;         // runs after a delivery is recorded
    std::function<void(const SProgress&)> OnStep;  // runs after a progress report is recorded

    void OnScanData(const ScanDelivery& delivery) override
    {
        const EScanType code = CodeOf(delivery);
        const void* first = DeliveredHead(delivery);
        const int count = std::visit([](const auto& d) { return CountOf(d); }, delivery);
        {
            std::lock_guard<std::mutex> g(M);
            Deliveries.push_back({code, first, count, delivery});
            Events.push_back(std::string("data ") + ScanTypeName(code) + " " + std::to_string(count));
        }
        if (OnData) OnData(code);
    }
    void OnMissingFiles(EScanType code, int64_t count) override
    {
        std::lock_guard<std::mutex> g(M);
        Events.push_back(std::string("missing ") + ScanTypeName(code) + " " + std::to_string(count));
    }
    void OnProgress(EScanType code, int step, int current, int total, int account) override
    {
        SProgress p{code, step, current, total, account};
        {
            std::lock_guard<std::mutex> g(M);
            Progress.push_back(p);
        }
        if (OnStep) OnStep(p);
    }

    std::vector<EScanType> Codes() const
    {
        std::vector<EScanType> out;
        for (const auto& d : Deliveries) out.push_back(d.Code);
        return out;
    }
    size_t ProgressCount()
    {
        std::lock_guard<std::mutex> g(M);
        return Progress.size();
    }

private:
    static int CountOf(const SScanEnd&) { return 0; }
    template <typename List>
    static int CountOf(const List& list)
    {
        int n = 0;
        for (auto* p = list.First; p; p = p->Next) ++n;
        return n;
    }
    std::mutex M;
};

// A parser whose Parse runs a test's function.
class FakeParser : public CScanParser {
public:
    std::function<void()> OnParse;
    std::function<void()> OnDestroy;
    SParseReport Result;  // what Parse returns
    ~FakeParser() override
    {
        if (OnDestroy) OnDestroy();
    }
    SParseReport Parse() override
    {
        if (OnParse) OnParse();
        return Result;
    }
};

// Every database category with a fake parser that logs "<type> <account>" into log and appends one
// record to its category's list.
inline void InstallLoggingParsers(CScanManager& engine, std::vector<std::string>& log)
{
    for (EScanType t : {SCANTYPE_SAFARI, SCANTYPE_CALENDAR, SCANTYPE_REMINDER, SCANTYPE_NOTE, SCANTYPE_CONTACT,
                        SCANTYPE_CALL, SCANTYPE_SMS, SCANTYPE_WXCONTACT, SCANTYPE_WXCHAT}) {
        engine.SetParserFactory(t, [t, &log](const SParserContext&, CScanResults& results, int account) {
            auto p = std::make_unique<FakeParser>();
            CScanResults* owner = &results;
            p->OnParse = [t, owner, account, &log] {
                log.push_back(std::string(ScanTypeName(t)) + " " + std::to_string(account));
                switch (t) {
                case SCANTYPE_SAFARI: owner->Records<SBookMark>().AddTail(new SBookMark); break;
                case SCANTYPE_CALENDAR: owner->Records<SCalendar>().AddTail(new SCalendar); break;
                case SCANTYPE_REMINDER: owner->Records<SReminder>().AddTail(new SReminder); break;
                case SCANTYPE_NOTE: owner->Records<SMemo>().AddTail(new SMemo); break;
                case SCANTYPE_CONTACT: owner->Records<SContact>().AddTail(new SContact); break;
                case SCANTYPE_CALL: owner->Records<SCallLog>().AddTail(new SCallLog); break;
                case SCANTYPE_SMS: owner->Records<SSMSHead>().AddTail(new SSMSHead); break;
                case SCANTYPE_WXCONTACT: {
                    auto* c = new SWxContact;
                    c->AccountIndex = account;
                    owner->Records<SWxContact>().AddTail(c);
                    break;
                }
                case SCANTYPE_WXCHAT: owner->Records<SWxChatFriend>().AddTail(new SWxChatFriend); break;
                default: break;
                }
            };
            return std::unique_ptr<CScanParser>(std::move(p));
        });
    }
}

// Sets the process's local time zone for one test and puts the old one back.
class LocalZone {
public:
    explicit LocalZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ")) Old = old, HadOld = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~LocalZone()
    {
        if (HadOld) setenv("TZ", Old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string Old;
    bool HadOld = false;
};

// A backup folder of one test (made empty, removed with the object), into which stored files are
// written under their stored names.
class FakeBackupFolder {
public:
    FakeBackupFolder()
    {
        std::string pattern = (std::filesystem::path(testing::TempDir()) / "iosr_scan_XXXXXX").string();
        if (mkdtemp(pattern.data())) Path = pattern + "/";
    }
    ~FakeBackupFolder()
    {
        std::error_code ignored;
        if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
    }
    FakeBackupFolder(const FakeBackupFolder&) = delete;
    FakeBackupFolder& operator=(const FakeBackupFolder&) = delete;

    // Writes a small file under the stored name ("ab/ab12..." or "ab12...").
    void Store(const std::string& storedName) const
    {
        const std::filesystem::path file = Path + storedName;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "stored";
    }

    std::string Path;  // ending in "/"; "" when it could not be made
};
