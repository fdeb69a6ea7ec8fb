#include "CScanManager.h"

#include "BackgroundRelease.h"
#include "WorkFolder.h"
#include "backup/CHelpers.h"
#include "backup/WxAccountSearch.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Hands the list's records to the release thread; the list is left empty.
template <typename T>
void ReleaseList(CRecordList<T>& list)
{
    if (list.GetHead()) ReleaseInBackground(std::make_shared<CRecordList<T>>(std::move(list)));
}

}  // namespace

SMediaSuffixes SMediaSuffixes::Defaults()
{
    SMediaSuffixes s;
    s.Photo = Join({"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "heic", "heif", "webp", "pic", "pic_thum"});
    s.Video = Join({"mov", "mp4", "m4v", "3gp", "avi"});
    s.Audio = Join({"m4a", "amr", "mp3", "aac", "wav", "caf", "aud"});
    return s;
}

std::string SMediaSuffixes::Join(std::initializer_list<const char*> extensions)
{
    std::string out;
    for (const char* e : extensions) {
        std::string ext = e ? e : "";
        StringToLower(ext);
        out += "*." + ext + ";";
    }
    return out;
}

CScanManager::CScanManager(uint32_t scanMask, const char* backupFolder, int version, IScanProgress* progress,
                           IFileParser* fileParser)
    : ScanType(scanMask),
      BackUpPath(backupFolder ? backupFolder : ""),
      WorkFolder(DefaultWorkFolder()),
      Version(version),
      pFileParser(fileParser),
      pScanProgress(progress)
{
    if (!BackUpPath.empty() && BackUpPath.back() != '/') BackUpPath += '/';
    for (const SScanCategory& c : ScanCategories())
        if (c.Parser) Factories[c.Type] = c.Parser;
}

CScanManager::~CScanManager()
{
    // Parsers first, in the order of the scan: they may still point at records of the lists.
    for (const SScanCategory& c : ScanCategories()) Parsers.erase(c.Type);
    Parsers.clear();
    // The lists go with the result store, after this.
}

void CScanManager::Run()
{
    if (!pFileParser || !pScanProgress) return;
    if (ScanType & SCANTYPE_MEDIA_MASK) RunMedia();
    if (ScanType & SCANTYPE_DATABASE_MASK) RunDatabases();
    pScanProgress->OnScanData(SScanEnd{});
}

template <EScanType Code>
void CScanManager::Deliver()
{
    CRecordList<ScanRecord<Code>>& list = ListOf<Code>();
    pScanProgress->OnScanData(SScanList<Code>{list.GetHead()});
    if (bReleaseDelivered) ReleaseList(list);
}

void CScanManager::RunMedia()
{
    int running = 0;
    int64_t total = 0;
    auto add = [&](int category) {
        if (const std::list<CMBDBItem*>* l = pFileParser->GetFileList(category)) total += l->size();
    };
    const bool media = ScanType & (SCANTYPE_PHOTO | SCANTYPE_VIDEO | SCANTYPE_AUDIO);
    if (media) add(8);
    if (ScanType & SCANTYPE_SMSATTACHMENT) add(1);
    if (ScanType & SCANTYPE_NOTEATTACHMENT) add(4);
    if (ScanType & SCANTYPE_WXATTACHMENT) add(9);
    // Every chosen category is delivered, also when the manifest lists nothing for it (a backup
    // of a calendar alone): the results page waits for each one it offers.
    const int passTotal = static_cast<int>(std::min<int64_t>(total, INT_MAX));

    if (media) {
        if (IsStop()) return;
        ListMedia(running, passTotal);
        Deliver<SCANTYPE_PHOTO>();
        Deliver<SCANTYPE_VIDEO>();
        Deliver<SCANTYPE_AUDIO>();
    }
    if (ScanType & SCANTYPE_SMSATTACHMENT) {
        if (IsStop()) return;
        ListSMSAttachment(running, passTotal);
        Deliver<SCANTYPE_SMSATTACHMENT>();
    }
    if (ScanType & SCANTYPE_NOTEATTACHMENT) {
        if (IsStop()) return;
        ListNoteAttachment(running, passTotal);
        Deliver<SCANTYPE_NOTEATTACHMENT>();
    }
    if (ScanType & SCANTYPE_WXATTACHMENT) {
        if (IsStop()) return;
        ListWXAttachment(running, passTotal);
        Deliver<SCANTYPE_WXATTACHMENT>();
    }
}

void CScanManager::RunParser(EScanType type, int accountIndex)
{
    std::unique_ptr<CScanParser>& slot = Parsers[type];
    slot.reset();
    auto it = Factories.find(type);
    if (it == Factories.end() || !it->second) return;
    slot = it->second(ParserContext(type, accountIndex), *this, accountIndex);
    if (!slot) return;
    const SParseReport report = slot->Parse();
    if (report) ++ParseCounts.Read;
    else if (report.Refused) ++ParseCounts.Refused;
    else if (!report.LiveRead && report.Carved) ++ParseCounts.CarvedOnly;
    else if (report.LiveRead) ++ParseCounts.NotCarved;
    else ++ParseCounts.NothingRead;
    if (LogSink) {
        std::string line = ScanTypeName(type);
        if (const SScanCategory* c = FindScanCategory(type); c && c->PerAccount)
            line += " account " + std::to_string(accountIndex);
        LogSink(line + ": " + report.Describe());
    }
}

void CScanManager::RunDatabases()
{
    // The connections left open close with the pass, also when a stop ends it.
    OpenDatabases = std::make_shared<COpenDatabases>();
    struct SClose {
        std::shared_ptr<COpenDatabases>& Left;
        ~SClose()
        {
            Left->CloseAll();  // kept parsers' contexts still point at it
            Left.reset();
        }
    } close{OpenDatabases};
    bool accountsRead = false;
    for (const SScanCategory& c : ScanCategories()) {
        if (ScanType & c.RunMask) {
            if (IsStop()) return;
            RunCategory(c, accountsRead);
        }
        ReleaseAfterTurn(c.Type);
    }
}

void CScanManager::RunCategory(const SScanCategory& c, bool& accountsRead)
{
    if (c.PerAccount && !accountsRead) {
        if (CRecordList<SWxAccount>* accounts = pFileParser->GetWXAccountList()) WxAccounts = accounts;
        accountsRead = true;
    }
    if (!GetParserFactory(c.Type)) {  // no parser for this category: skipped
        Parsers.erase(c.Type);
        return;
    }
    if (!c.PerAccount) {
        RunParser(c.Type, 0);
    } else if (WxAccounts) {
        // A stop between accounts still delivers what the accounts before it gave.
        for (SWxAccount* a = WxAccounts->GetHead(); a && !IsStop(); a = a->Next) RunParser(c.Type, a->Id);
    }
    if (bReleaseDelivered && (c.Type == SCANTYPE_SMS || c.Type == SCANTYPE_WXCHAT)) {
        // The receiver lets the messages go as it converts them; the parser, which may point at
        // them, goes first.
        Parsers.erase(c.Type);
        if (c.Type == SCANTYPE_SMS) pScanProgress->OnScanDataToTake(SScanListToTake<SCANTYPE_SMS>{First<SSMSHead>()});
        else pScanProgress->OnScanDataToTake(SScanListToTake<SCANTYPE_WXCHAT>{First<SWxChatFriend>()});
        return;
    }
    pScanProgress->OnScanData(c.Delivered(*this));
}

void CScanManager::ReleaseAfterTurn(EScanType type)
{
    if (!bReleaseDelivered) return;
    // The lists whose rows go with this turn (ScanListRows): its own, then those only it still
    // looked into. A parser may point at records of the lists: the parsers go first.
    bool lookedInto = false;
    ForEachScanList([&]<typename Row>() {
        if (Row::ReleasedWith == type) Parsers.erase(Row::Code);
    });
    ForEachScanList([&]<typename Row>() {
        if (Row::ReleasedWith == type && Row::Code == type) ReleaseList(Row::ListOf::In(*this));
    });
    ForEachScanList([&]<typename Row>() {
        if (Row::ReleasedWith == type && Row::Code != type) {
            ReleaseList(Row::ListOf::In(*this));
            lookedInto = true;
        }
    });
    if (!lookedInto) return;  // the contacts of both kinds stay: later categories look into them
    if (type == SCANTYPE_SMS) Get<CContactNames>() = {};
    if (type == SCANTYPE_WXCHAT) ReleaseList(WxPlaceholderContacts(*this));
    Get<CContactNames>().ClearIndex();
    Get<CWxContactIndex>().Clear();
}

const ScanParserFactory* CScanManager::GetParserFactory(EScanType type) const
{
    auto it = Factories.find(type);
    return it == Factories.end() || !it->second ? nullptr : &it->second;
}

SParserContext CScanManager::ParserContext(EScanType type, int accountIndex)
{
    SParserContext c;
    c.BackUpPath = BackUpPath;
    c.Version = Version;
    c.Files = pFileParser;
    c.WorkFolder = BackupWorkFolder(WorkFolder, BackUpPath);
    c.StopFlag = &bStop;
    c.Progress = [this, type, accountIndex](int step, int64_t current, int64_t total, bool done) {
        ReportProgress(type, step, current, total, done, accountIndex);
    };
    c.ContactName = [this](const char* phone) { return FindContactName(phone); };
    c.WxContact = [this](const char* userName, int account) { return FindWxContact(userName, account); };
    c.WxAccount = [this](int id) -> const SWxAccount* { return FindWxAccountById(WxAccounts, id); };
    c.OpenDatabases = OpenDatabases;
    return c;
}

void CScanManager::SetParserFactory(EScanType type, ScanParserFactory factory)
{
    if (factory) Factories[type] = std::move(factory);
    else Factories.erase(type);
}

CScanParser* CScanManager::GetParser(EScanType type) const
{
    auto it = Parsers.find(type);
    return it == Parsers.end() ? nullptr : it->second.get();
}

void CScanManager::ReportProgress(EScanType code, int step, int64_t current, int64_t total, bool done, int accountIndex)
{
    if (!pScanProgress) return;
    if (done) {
        pScanProgress->OnProgress(code, step, 1000, 1000, accountIndex);
        return;
    }
    // Figures beyond int (byte counts of large files) are scaled together so the ratio holds.
    auto magnitude = [](int64_t v) { return v >= 0 ? v : (v == INT64_MIN ? INT64_MAX : -v); };
    const int64_t largest = std::max(magnitude(current), magnitude(total));
    if (largest > INT_MAX) {
        const double f = static_cast<double>(INT_MAX) / static_cast<double>(largest);
        current = static_cast<int64_t>(static_cast<double>(current) * f);
        total = static_cast<int64_t>(static_cast<double>(total) * f);
    }
    pScanProgress->OnProgress(code, step, static_cast<int>(current), static_cast<int>(total), accountIndex);
}

void CScanManager::SetMediaSuffixes(const SMediaSuffixes& suffixes)
{
    PhotoSuffix = suffixes.Photo;
    VideoSuffix = suffixes.Video;
    AudioSuffix = suffixes.Audio;
    StringToLower(PhotoSuffix);
    StringToLower(VideoSuffix);
    StringToLower(AudioSuffix);
}
