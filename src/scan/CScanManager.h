#pragma once
// The scan engine: runs one scan of one loaded backup. It lists the chosen media files from the
// manifest first, then runs the parser of each chosen database category in a fixed order, and
// after each category hands that category's result list to the IScanProgress receiver, once, also
// when it is empty, as its own type (ScanDelivery.h); a last report (SScanEnd) ends the run.
//
// The engine is the result store of its scan (its lists own every record) and owns every parser
// it made. A parser sees only its context (ParserContext): the backup folder, the iOS version, the
// manifest, the work folder, the stop token, the progress of its category and the lookups; and it
// appends its records to the list of its category in the store (CScanResults).
//
// Threads: Run and everything it calls (parsers, receiver) run on one thread. Only Stop may be
// called from another thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "EScanType.h"
#include "IScanProgress.h"
#include "ScanParserRegistry.h"
#include "backup/CRecordList.h"
#include "backup/IFileParser.h"
#include "backup/ParserRecords.h"
#include "backup/ScanResults.h"
#include "recovery/ParserContext.h"

class CScanParser;

// The extension lists by which the media listers tell pictures, videos and audio apart. Each is
// a run of entries "*.<ext>;" (the form "*.%s;" prints), lower case.
struct SMediaSuffixes {
    std::string Photo;
    std::string Video;
    std::string Audio;

    // The lists used when the application's configuration gives none.
    static SMediaSuffixes Defaults();
    // "*.jpg;*.png;" from {"jpg", "PNG"}: entries in order, each lower-cased.
    static std::string Join(std::initializer_list<const char*> extensions);
};

class CScanManager : public CScanResults {
public:
    // The manifest's WeChat accounts; not owned; null until the database pass needs it.
    CRecordList<SWxAccount>* WxAccounts = nullptr;

    uint32_t ScanType = 0;  // the EScanType mask of the chosen categories

    // The media extension lists ("*.jpg;*.png;" ...), lower case; set before Run.
    std::string PhotoSuffix;
    std::string VideoSuffix;
    std::string AudioSuffix;

    // backupFolder: the backup's folder ("/" is added when it lacks one). progress may be null
    // only when Run is never called; fileParser null makes Run do nothing at all.
    CScanManager(uint32_t scanMask, const char* backupFolder, int version, IScanProgress* progress,
                 IFileParser* fileParser);
    virtual ~CScanManager();

    CScanManager(const CScanManager&) = delete;
    CScanManager& operator=(const CScanManager&) = delete;

    // Runs the whole scan; once per engine.
    void Run();
    // Asks the scan to end: passes and workers end at their next test. Any thread; never undone.
    void Stop() { bStop.store(true, std::memory_order_relaxed); }
    bool IsStop() const { return bStop.load(std::memory_order_relaxed); }

    // The list of the category of that code (its row of CategoryRows.h).
    template <EScanType Code>
    CRecordList<ScanRecord<Code>>& ListOf()
    {
        return scan_lists::SRowOf<Code>::Type::ListOf::In(*this);
    }

    // The lookups the parsers make over the records of the earlier categories: a contact's name
    // by phone number or e-mail address (CAddressBook.h) and a WeChat contact by account and user
    // name (CWxAddressBook.h).
    const char* FindContactName(const char* phone) { return ::FindContactName(*this, phone); }
    SWxContact* FindWxContact(const char* userName, int accountIndex)
    {
        return ::FindWxContact(*this, userName, accountIndex);
    }

    // The backup folder, ending in "/", so that a stored name can follow it directly.
    const char* GetBackUpPath() const { return BackUpPath.c_str(); }
    IFileParser* GetFileParser() const { return pFileParser; }
    int GetVersion() const { return Version; }

    // The application's work folder, where the scan writes the files it makes (contact photos),
    // each backup in a folder of its own (BackupWorkFolder, WorkFolder.h); never the backup folder.
    // DefaultWorkFolder() unless set before Run.
    void SetWorkFolder(const std::string& folder) { WorkFolder = folder; }
    const std::string& GetWorkFolder() const { return WorkFolder; }

    // Progress of the running category to the receiver: current of total, or 1000 of 1000 when
    // done. Nothing without a receiver.
    void ReportProgress(EScanType code, int step, int64_t current, int64_t total, bool done, int accountIndex);

    // How the parser runs of this engine went (one per database; per account for the WeChat
    // categories), by their reports.
    struct SParseCounts {
        int Read = 0;         // read live and carved
        int CarvedOnly = 0;   // the live read failed, the carving ran
        int NotCarved = 0;    // read live, the carving could not run
        int NothingRead = 0;  // neither ran
        int Refused = 0;      // nothing to read: no manifest, database or account
        bool operator==(const SParseCounts&) const = default;
    };
    const SParseCounts& GetParseCounts() const { return ParseCounts; }
    // Where each parser run's report goes, one line per run: "SCANTYPE_SMS: read live",
    // "SCANTYPE_WXCHAT account 2: refused: ..." (SParseReport::Describe); and one line per media
    // lister that left out files the backup does not hold. Null: no log.
    void SetLogSink(std::function<void(const std::string&)> sink) { LogSink = std::move(sink); }

    // Sets the three extension lists, lower-cased.
    void SetMediaSuffixes(const SMediaSuffixes& suffixes);

    // With true (set before Run), each category's records go as soon as the receiver has had them
    // and no later category of the run looks into them: its parser at once, its list on the release
    // thread (BackgroundRelease.h). The address book goes after the SMS category's turn (calls and
    // SMS take their names from it), the WeChat contacts and placeholders with the chats. The SMS
    // and the WeChat chats go to IScanProgress::OnScanDataToTake, whose receiver may let each
    // message go as it converts it. False, the default: everything stays until the engine goes, for
    // callers that read the lists or parsers after Run.
    void SetReleaseDelivered(bool on) { bReleaseDelivered = on; }

    // The context of a parser of that category (and WeChat account): this engine's backup folder,
    // version, manifest, stop token, the backup's work folder and lookups, and progress reported
    // with that code and account index. The context stays valid as long as the engine.
    SParserContext ParserContext(EScanType type, int accountIndex = 0);

    // Replaces, for this engine only, the parser of a database category (null: no parser, the
    // category is skipped). Engines start with the registered parsers (ScanParserRegistry.h).
    void SetParserFactory(EScanType type, ScanParserFactory factory);

    // The parser kept from the last run of that database category (for the WeChat categories the
    // last account's); null before it ran or when the category has no parser.
    CScanParser* GetParser(EScanType type) const;

    // ---- the media listers (run by the media pass; public for their tests) ----
    // Each walks a copy of one manifest category list, newest first, and appends one record per
    // file whose extension stands in one of the extension lists and whose stored file the backup
    // holds as a regular file (the log tells how many it did not hold). running counts the items walked
    // over the whole pass, total is the pass's item count; both go to ReportProgress.
    void ListMedia(int& running, int total);
    void ListSMSAttachment(int& running, int total);
    void ListNoteAttachment(int& running, int total);
    void ListWXAttachment(int& running, int total);

private:
    void RunMedia();
    void RunDatabases();
    // One chosen database category: its parser's runs, then its delivery.
    void RunCategory(const SScanCategory& category, bool& accountsRead);
    // What no category after this one looks into goes (SetReleaseDelivered).
    void ReleaseAfterTurn(EScanType type);
    // One run of a category's parser (it replaces the kept one).
    void RunParser(EScanType type, int accountIndex);
    const ScanParserFactory* GetParserFactory(EScanType type) const;
    // A media list to the receiver; then it goes, with SetReleaseDelivered.
    template <EScanType Code>
    void Deliver();
    // The shared walk of the four listers: every record into `into`, or, when it is null, into
    // The list of photos, videos or audio files by kind.
    void ListFiles(int category, CRecordList<SMediaFile>* into, bool wxPictureNames, int& running, int total);

    std::atomic<bool> bStop{false};
    bool bReleaseDelivered = false;
    std::string BackUpPath;
    std::string WorkFolder;
    int Version = 0;
    IFileParser* pFileParser = nullptr;
    IScanProgress* pScanProgress = nullptr;

    // The parser of the last run of each database category, by EScanType; owned.
    std::unordered_map<uint32_t, std::unique_ptr<CScanParser>> Parsers;
    std::unordered_map<uint32_t, ScanParserFactory> Factories;
    SParseCounts ParseCounts;
    std::function<void(const std::string&)> LogSink;
    // The connections parsers leave for later ones, during the pass over the databases.
    std::shared_ptr<COpenDatabases> OpenDatabases;
};
