/*
 * Runs a scan engine for the desktop side and passes its results on as Qt values. StartScan
 * publishes the WeChat accounts, configures a CScanManager and hands it to Control; during the run
 * the engine calls back into this object, where OnProgress updates the shown state and OnScanData
 * or OnScanDataToTake picks the Receive overload that converts a list and gives it to the
 * delegate. ProgressMutex guards the progress fields and AccountsMutex the account list. The
 * manifest pointer and the resource index belong to one run and are cleared after it.
 */
#include "DeviceScanManager.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>

#include "NSLanguageText.h"
#include "SystemConversions.h"
#include "backup/CHelpers.h"
#include "backup/IFileParser.h"
#include "scan/CScanManager.h"
#include "scan/ScanParserRegistry.h"

namespace {

// A pattern list from the configuration, lower-cased (ASCII letters only); the engine's own list
// when the configuration gives none.
std::string PatternList(const QString& configured, const std::string& fallback)
{
    std::string list = configured.toUtf8().toStdString();
    if (list.empty()) return fallback;
    // The media lister searches this list for "*." + lower-cased extension + ";", so
    // "*.JPG;*.PNG;" has to become "*.jpg;*.png;" to match a picture. The last pattern needs its
    // ";" too.
    StringToLower(list);
    return list;
}

}  // namespace

DeviceScanManager& DeviceScanManager::shareInstance()
{
    static DeviceScanManager bridge;
    return bridge;
}

// Accounts starts as an empty list, not as a null pointer, because readers such as HeadImageUrlOf
// dereference it without a test.
DeviceScanManager::DeviceScanManager() : Accounts(std::make_shared<const std::vector<SWxOwnData>>()) {}

DeviceScanManager::~DeviceScanManager() = default;

// Null when there is no host or the host has no delegate; callers test the result each time and
// drop the delivery if it is null.
ScanFileDelegate* DeviceScanManager::Delegate() const
{
    IScanBridgeHost* host = pHost.load();
    return host ? host->scanFileDelegate() : nullptr;
}

void DeviceScanManager::Log(const QString& line) const
{
    if (LogSink) {
        LogSink(line);
        return;
    }
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
}

// ---- flags and the scan ---------------------------------------------------------------------

void DeviceScanManager::SetScanState(bool state)
{
    Control.SetScanState(state);
    // Clearing the state leaves the last progress readable; only a new scan starts again from 0 of
    // 100.
    if (!state) return;
    std::lock_guard<std::mutex> g(ProgressMutex);
    CurrentProgress = 0;
    TotalProgress = 100;
    bComplete = false;
}

bool DeviceScanManager::CanContinue() { return Control.CanContinue(); }

void DeviceScanManager::StartScan(IFileParser* manifest, unsigned mask, const char* folder, int version)
{
    // The own accounts of this scan, in the manifest's order; each keeps its Id, which the WeChat
    // parsers write into their records.
    auto accounts = std::make_shared<std::vector<SWxOwnData>>();
    // A null manifest leaves this list empty. It is still published below, before the early
    // return, so the accounts of the previous scan don't linger.
    if (CRecordList<SWxAccount>* list = manifest ? manifest->GetWXAccountList() : nullptr) {
        for (const SWxAccount* a = list->GetHead(); a; a = a->Next)
            accounts->push_back({a->Id, a->Account, a->WxID, a->Root, a->MMDbFile, a->HeadImageUrl});
    }
    {
        // The lock covers just the swap of the pointer. A reader that fetched the old list keeps
        // it alive through its own shared pointer.
        std::lock_guard<std::mutex> g(AccountsMutex);
        Accounts = std::move(accounts);
    }
    if (!manifest) return;

    const SMediaSuffixes defaults = SMediaSuffixes::Defaults();
    IScanBridgeHost* host = pHost.load();
    auto engine = std::make_unique<CScanManager>(mask, folder, version, this, manifest);
    engine->PhotoSuffix = PatternList(host ? host->csPhotoSuffix() : QString(), defaults.Photo);
    engine->VideoSuffix = PatternList(host ? host->csVideoSuffix() : QString(), defaults.Video);
    engine->AudioSuffix = PatternList(host ? host->csAudioSuffix() : QString(), defaults.Audio);
    engine->SetLogSink([this](const std::string& line) { Log(QString::fromStdString(line)); });
    // Each category's records are converted into values as they are delivered; the engine's own
    // go as soon as no later category looks into them.
    engine->SetReleaseDelivered(true);
    // Runs after the settings above, so whatever it sets on the engine wins over them, and before
    // the engine is moved into Control.
    if (EngineSetup) EngineSetup(*engine);

    // The path, manifest and version must be in place before RunScan, because the deliveries made
    // during the run use them. The path is asked of the engine, so both work from the same one.
    BackUpPath = QFile::decodeName(QByteArray(engine->GetBackUpPath()));
    pManifest = manifest;
    Version = version;
    ResourceIndex.reset();

    Control.RunScan(std::move(engine));
    // The results went to the results page as values: the engine and its records go now.
    Control.ReleaseEngine();
    // The index was built from this run's manifest, so it goes together with the pointer; from
    // here on FindWxResource answers with an empty text.
    ResourceIndex.reset();
    pManifest = nullptr;
}

std::string DeviceScanManager::HeadImageUrlOf(const std::string& account)
{
    const std::shared_ptr<const std::vector<SWxOwnData>> accounts = WxOwnDataList();
    // The first entry with that account wins; an unknown account gives an empty string.
    for (const SWxOwnData& a : *accounts)
        if (a.Account == account) return a.HeadImageUrl;
    return std::string();
}

std::shared_ptr<const std::vector<SWxOwnData>> DeviceScanManager::WxOwnDataList() const
{
    // Hands out a shared pointer copied under the lock, so the caller can walk the list without
    // holding the mutex even if StartScan replaces it meanwhile.
    std::lock_guard<std::mutex> g(AccountsMutex);
    return Accounts;
}

// ---- progress -------------------------------------------------------------------------------

void DeviceScanManager::ScanComplete()
{
    {
        std::lock_guard<std::mutex> g(ProgressMutex);
        // Makes the percentage 100 when the total is above zero; for a total of zero bComplete
        // does it in ProgressPercent.
        CurrentProgress = TotalProgress;
        bComplete = true;
        Text = NSLanguageText::TitleText("ScanComplete");
    }
    // Called once the lock is released: UpdateProgress takes ProgressMutex again through
    // ProgressPercent and ProgressText, and a std::mutex can't be locked twice by one thread.
    UpdateProgress();
}

int DeviceScanManager::ProgressPercent() const
{
    std::lock_guard<std::mutex> g(ProgressMutex);
    // Avoids dividing by zero when a report has nothing to count. Otherwise the share is cut down
    // to a whole percent within 0 to 100: 2 of 3 gives 66, 5 of 4 gives 100.
    if (!(TotalProgress > 0)) return bComplete ? 100 : 0;
    const float percent = CurrentProgress / TotalProgress * 100.0f;
    if (!(percent > 0)) return 0;
    return percent >= 100.0f ? 100 : static_cast<int>(percent);
}

QString DeviceScanManager::ProgressText() const
{
    std::lock_guard<std::mutex> g(ProgressMutex);
    return Text;
}

void DeviceScanManager::UpdateProgress()
{
    const int percent = ProgressPercent();
    const QString text = ProgressText();
    // The delegate is called with no lock held, so it may ask for the progress itself.
    if (ScanFileDelegate* d = Delegate()) d->Scanning(percent, 100, text);
}

void DeviceScanManager::OnProgress(EScanType code, int step, int current, int total, int accountIndex)
{
    // The running category's text from its row; the media pass's own; other codes keep the text.
    QString text;
    // SCANTYPE_NONE is the code the media listers report under; it has to be tested first, as it
    // names no category of the table.
    if (code == SCANTYPE_NONE) text = NSLanguageText::TitleText("PROGRESSTXT_NOUSE");
    else if (const SScanCategory* category = FindScanCategory(code))
        text = NSLanguageText::TitleText(category->ProgressTextKey);
    if (!text.isNull()) {
        std::lock_guard<std::mutex> g(ProgressMutex);
        Text = text;
    }

    // Every progress report is a point where a paused scan holds.
    WaitWhilePaused();

    {
        // Locked only after the pause is over. Holding the mutex while waiting would block whoever
        // reads the progress of a paused scan.
        std::lock_guard<std::mutex> g(ProgressMutex);
        CurrentProgress = static_cast<float>(current);
        TotalProgress = static_cast<float>(total);
        bComplete = false;
    }
    UpdateProgress();
}

// ---- results --------------------------------------------------------------------------------

QString DeviceScanManager::FindWxResource(const QString& devicePath)
{
    if (!pManifest) return QStringLiteral("");
    // Built at the first lookup of a run and reused by the later ones, so a run that looks up no
    // resource never builds it.
    if (!ResourceIndex)
        ResourceIndex = std::make_unique<CWxResourceIndex>(pManifest, BackUpPath.toStdString(), Version);
    return ResourceIndex->Find(devicePath);
}

void DeviceScanManager::OnScanData(const ScanDelivery& delivery)
{
    // The type held by the variant selects the Receive overload at compile time, so a new
    // delivering category needs an overload here before this compiles.
    std::visit([this](const auto& list) { Receive(list); }, delivery);
}

void DeviceScanManager::OnScanDataToTake(const ScanDeliveryToTake& delivery)
{
    std::visit([this](const auto& list) { Receive(list); }, delivery);
}

void DeviceScanManager::Receive(const SScanEnd&)
{
    // The end of the engine's run: the progress once more.
    UpdateProgress();
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_SMS>& list)
{
    // The converter gets WaitWhilePaused as a callback, which lets a pause take hold in the middle
    // of a long list as well as between progress reports.
    DeliverSMS(ConvertSMS(list.First, [this] { WaitWhilePaused(); }));
}

void DeviceScanManager::Receive(const SScanListToTake<SCANTYPE_SMS>& list)
{
    // TakeSMS may free messages of the list while it converts them, so nothing may read their
    // records through list afterwards.
    DeliverSMS(TakeSMS(list.First, [this] { WaitWhilePaused(); }));
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_CALL>& list)
{
    const QList<NSCallLogData> calls = ConvertCallLog(list.First, [this] { WaitWhilePaused(); });
    // The delegate is looked up after the conversion, not before: the conversion can wait out a
    // pause, and the host may have changed by then. The other overloads keep this order.
    if (ScanFileDelegate* d = Delegate()) d->ScanCallLog(calls);
    Log(QStringLiteral("<通话记录>数据分析完成........."));
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_CONTACT>& list)
{
    const QList<NSContactData> contacts = ConvertContacts(list.First, [this] { WaitWhilePaused(); });
    if (ScanFileDelegate* d = Delegate()) d->ScanContact(contacts);
    Log(QStringLiteral("<联系人>数据分析完成........."));
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_SAFARI>& list)
{
    const QList<NSBookmarksData> bookmarks = ConvertBookmarks(list.First, [this] { WaitWhilePaused(); });
    if (ScanFileDelegate* d = Delegate()) d->ScanBookmarks(bookmarks);
    Log(QStringLiteral("<书签>数据分析完成........."));
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_REMINDER>& list)
{
    // The value types run crosswise to the categories: reminders travel as NSMemoData, while notes
    // travel as NSRemindersData and go to ScanMemo.
    const QList<NSMemoData> reminders = ConvertReminders(list.First, [this] { WaitWhilePaused(); });
    if (ScanFileDelegate* d = Delegate()) d->ScanReminders(reminders);
    Log(QStringLiteral("<提醒事项>数据分析完成........."));
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_NOTE>& list)
{
    const QList<NSRemindersData> notes = ConvertNotes(list.First, [this] { WaitWhilePaused(); });
    if (ScanFileDelegate* d = Delegate()) d->ScanMemo(notes);
    Log(QStringLiteral("<备忘录>数据分析完成........."));
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_CALENDAR>& list)
{
    const QList<NSCalendarData> events = ConvertCalendar(list.First, [this] { WaitWhilePaused(); });
    if (ScanFileDelegate* d = Delegate()) d->ScanCalendar(events);
    Log(QStringLiteral("<日历>数据分析完成........."));
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_PHOTO>& list)
{
    // Media records hold only a stored name, so the converter is given the backup folder as well.
    // Unlike the record lists above, it gets no pause callback.
    const QList<NSDeletedFile> files = ConvertMedia(list.First, BackUpPath);
    if (ScanFileDelegate* d = Delegate()) d->ScanPhoto(files);
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_VIDEO>& list)
{
    const QList<NSDeletedFile> files = ConvertMedia(list.First, BackUpPath);
    if (ScanFileDelegate* d = Delegate()) d->ScanVideo(files);
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_AUDIO>& list)
{
    const QList<NSDeletedFile> files = ConvertMedia(list.First, BackUpPath);
    if (ScanFileDelegate* d = Delegate()) d->ScanMusic(files);
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_SMSATTACHMENT>& list)
{
    QList<NSDeletedFile> pictures;
    QList<NSDeletedFile> media;
    // Splits one list into two through the output parameters. Both have the same type, so swapping
    // them would still compile; pictures come first here and in the delegate's call.
    ConvertAttachments(list.First, BackUpPath, pictures, media);
    if (ScanFileDelegate* d = Delegate()) d->ScanSMSAttachment(pictures, media);
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_NOTEATTACHMENT>& list)
{
    QList<NSDeletedFile> pictures;
    QList<NSDeletedFile> media;
    ConvertAttachments(list.First, BackUpPath, pictures, media);
    if (ScanFileDelegate* d = Delegate()) d->ScanMemoAttachment(pictures, media);
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_WXATTACHMENT>& list)
{
    QList<NSDeletedFile> pictures;
    QList<NSDeletedFile> media;
    ConvertAttachments(list.First, BackUpPath, pictures, media);
    if (ScanFileDelegate* d = Delegate()) d->ScanWXAttachment(pictures, media);
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_WXCONTACT>& list)
{
    // This local pointer keeps the account list alive for the whole conversion, which works on a
    // plain reference to it.
    const std::shared_ptr<const std::vector<SWxOwnData>> accounts = WxOwnDataList();
    const std::optional<NSWXAddressBook> book = ConvertWxContacts(list.First, *accounts, WxConversionEnv());
    // The optional is passed on even when it holds no address book, so the delegate has to expect
    // that case.
    if (ScanFileDelegate* d = Delegate()) d->ScanWXAddressBook(book);
}

void DeviceScanManager::Receive(const SScanList<SCANTYPE_WXCHAT>& list)
{
    const std::shared_ptr<const std::vector<SWxOwnData>> accounts = WxOwnDataList();
    DeliverWxChats(ConvertWxChats(list.First, *accounts, WxConversionEnv()));
}

void DeviceScanManager::Receive(const SScanListToTake<SCANTYPE_WXCHAT>& list)
{
    const std::shared_ptr<const std::vector<SWxOwnData>> accounts = WxOwnDataList();
    DeliverWxChats(TakeWxChats(list.First, *accounts, WxConversionEnv()));
}

SWxConversionEnv DeviceScanManager::WxConversionEnv()
{
    // The callbacks capture this object, and IsFiltered the host pointer as it is now, so the
    // environment must not outlive either. Without a host IsFiltered is left unset.
    SWxConversionEnv env;
    env.Gate = [this] { WaitWhilePaused(); };
    env.Log = [this](const QString& line) { Log(line); };
    if (IScanBridgeHost* host = pHost.load())
        env.IsFiltered = [host](const QString& user, const QString& name) { return host->isWXChar(user, name); };
    env.FindResource = [this](const QString& devicePath) { return FindWxResource(devicePath); };
    return env;
}

// Common end of the read-only and the taking route for SMS; the log line is written even without a
// delegate.
void DeviceScanManager::DeliverSMS(const NSSMSDictionary& conversations)
{
    if (ScanFileDelegate* d = Delegate()) d->ScanSMS(conversations);
    Log(QStringLiteral("<短信>数据分析完成........."));
}

void DeviceScanManager::DeliverWxChats(const QList<NSWXChatRecordData>& chats)
{
    if (ScanFileDelegate* d = Delegate()) d->ScanWXChat(chats);
}
