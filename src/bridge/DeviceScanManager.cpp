/*
 * Runs a scan and turns what the engine reports into calls on the host's delegate. StartScan
 * publishes the accounts, sets up the engine and the fields of this scan, then runs it through
 * Control. During the run the engine's reports arrive in OnProgress, OnMissingFiles and the two
 * OnScanData forms; a delivered list goes through Receive, which converts it to values, and Hand,
 * which passes them on. The account list and the progress values each have their own mutex, while
 * the manifest, folder and resource index are set before the run and used by the conversions.
 */
#include "DeviceScanManager.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>

#include "SystemConversions.h"
#include "app/NSLanguageText.h"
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
    StringToLower(list);
    return list;
}

}  // namespace

DeviceScanManager& DeviceScanManager::shareInstance()
{
    // Constructed at the first call; C++ makes that initialization happen once even when threads
    // meet here.
    static DeviceScanManager bridge;
    return bridge;
}

// The list starts empty rather than null, so HeadImageUrlOf and the conversions can dereference it
// before the first scan.
DeviceScanManager::DeviceScanManager() : Accounts(std::make_shared<const std::vector<SWxOwnData>>()) {}

DeviceScanManager::~DeviceScanManager() = default;

ScanFileDelegate* DeviceScanManager::Delegate() const
{
    // Loaded once into a local, so the test and the call use the same pointer even if pHost
    // changes between them.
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
    // Clearing the state leaves the last progress values readable; only setting it starts again
    // from 0 of 100.
    Control.SetScanState(state);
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
    // A null manifest gives an empty list, which is still published below, so the accounts of an
    // earlier scan do not linger.
    if (CRecordList<SWxAccount>* list = manifest ? manifest->GetWXAccountList() : nullptr) {
        for (const SWxAccount* a = list->GetHead(); a; a = a->Next)
            accounts->push_back({a->Id, a->Account, a->WxID, a->Root, a->MMDbFile, a->HeadImageUrl});
    }
    {
        // The list is replaced as a whole and never changed after this. A reader that took the
        // former pointer keeps that list alive.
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
    // Runs after the settings above, so it can override them, and before the engine is moved away.
    if (EngineSetup) EngineSetup(*engine);

    // The path has to be read while this function still owns the engine, and the fields have to be
    // set before the run, because ConversionEnv and FindWxResource read them for each delivery.
    BackUpPath = QFile::decodeName(QByteArray(engine->GetBackUpPath()));
    pManifest = manifest;
    Version = version;
    // An index built for an earlier manifest or folder must not answer for this scan.
    ResourceIndex.reset();

    Control.RunScan(std::move(engine));
    // The results went to the results page as values: the engine and its records go now.
    Control.ReleaseEngine();
    // The index was built from the manifest, so it goes first; with pManifest null, a later
    // FindWxResource returns an empty text.
    ResourceIndex.reset();
    pManifest = nullptr;
}

std::string DeviceScanManager::HeadImageUrlOf(const std::string& account)
{
    // The local shared pointer keeps the list alive through the loop even if StartScan publishes
    // another. The first exact match wins, and an unknown account gives an empty string.
    const std::shared_ptr<const std::vector<SWxOwnData>> accounts = WxOwnDataList();
    for (const SWxOwnData& a : *accounts)
        if (a.Account == account) return a.HeadImageUrl;
    return std::string();
}

std::shared_ptr<const std::vector<SWxOwnData>> DeviceScanManager::WxOwnDataList() const
{
    std::lock_guard<std::mutex> g(AccountsMutex);
    return Accounts;
}

// ---- progress -------------------------------------------------------------------------------

void DeviceScanManager::ScanComplete()
{
    {
        // The lock must end with this block: UpdateProgress locks the same mutex again through
        // ProgressPercent and ProgressText, and std::mutex is not recursive.
        std::lock_guard<std::mutex> g(ProgressMutex);
        CurrentProgress = TotalProgress;
        bComplete = true;
        Text = NSLanguageText::TitleText("ScanComplete");
    }
    UpdateProgress();
}

int DeviceScanManager::ProgressPercent() const
{
    std::lock_guard<std::mutex> g(ProgressMutex);
    // Written as a negation so that NaN lands here too, along with a zero or negative total; this
    // also keeps the division below from dividing by zero.
    if (!(TotalProgress > 0)) return bComplete ? 100 : 0;
    const float percent = CurrentProgress / TotalProgress * 100.0f;
    if (!(percent > 0)) return 0;
    // The fraction is cut off, not rounded: 999 of 1000 is 99.9 and shows as 99, so 100 appears
    // only when the total is reached.
    return percent >= 100.0f ? 100 : static_cast<int>(percent);
}

QString DeviceScanManager::ProgressText() const
{
    std::lock_guard<std::mutex> g(ProgressMutex);
    return Text;
}

void DeviceScanManager::UpdateProgress()
{
    // Both values are copied out first, so the delegate is called with no lock held and may itself
    // ask for the progress.
    const int percent = ProgressPercent();
    const QString text = ProgressText();
    if (ScanFileDelegate* d = Delegate()) d->Scanning(percent, 100, text);
}

void DeviceScanManager::OnProgress(EScanType code, int step, int current, int total, int accountIndex)
{
    // The running category's text from its row; the media pass's own; other codes keep the text.
    QString text;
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
        // Stored only after the pause has ended, so a paused scan keeps its previous numbers,
        // though the text may already be the new one.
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
    // Built at the first request and kept for the rest of the scan, so a scan that looks up no
    // resource does not pay for it.
    if (!ResourceIndex)
        ResourceIndex = std::make_unique<CWxResourceIndex>(pManifest, BackUpPath.toStdString(), Version);
    return ResourceIndex->Find(devicePath);
}

void DeviceScanManager::OnMissingFiles(EScanType code, int64_t count)
{
    // A code that belongs to no single category gives -1 and is not reported.
    const long category = salvane::CategoryOfScanType(code);
    if (category < 0 || count <= 0) return;
    if (ScanFileDelegate* d = Delegate()) d->FilesMissing(category, count);
}

void DeviceScanManager::OnScanData(const ScanDelivery& delivery)
{
    // The overload of Receive is chosen by the type of list the variant holds; a type without an
    // overload does not compile.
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

template <EScanType Code>
void DeviceScanManager::Receive(const SScanList<Code>& list)
{
    // The row is found at compile time because its category is a template argument of Hand, and a
    // scan code without a row stops the build.
    constexpr size_t index = category_table::RowOfScanCode<Code>();
    static_assert(index < category_table::kRowCount, "a scan category without its row in the category table");
    constexpr const auto& row = std::get<index>(category_table::kRows);
    // The conversion is finished before Hand is entered, and it runs even when there is no
    // delegate to receive the records.
    Hand<row.Category>(category_table::Convert<index>(list.First, ConversionEnv()), row.DoneLog);
}

template <EScanType Code>
void DeviceScanManager::Receive(const SScanListToTake<Code>& list)
{
    constexpr size_t index = category_table::RowOfScanCode<Code>();
    static_assert(index < category_table::kRowCount, "a scan category without its row in the category table");
    constexpr const auto& row = std::get<index>(category_table::kRows);
    // A list handed over to be taken compiles only for records with a taking conversion.
    Hand<row.Category>(category_table::Take<index>(list.First, ConversionEnv()), row.DoneLog);
}

template <long Category>
void DeviceScanManager::Hand(const RecordsOf<Category>& records, const char* doneLog)
{
    // Without a delegate the records are dropped, but the log line is still written. A null
    // doneLog writes none.
    if (ScanFileDelegate* d = Delegate()) d->Deliver<Category>(records);
    if (doneLog) Log(QString::fromUtf8(doneLog));
}

SConversionEnv DeviceScanManager::ConversionEnv()
{
    SConversionEnv env;
    env.Gate = [this] { WaitWhilePaused(); };
    env.BackUpPath = BackUpPath;
    // This shares ownership of the list, so the accounts stay valid for as long as the environment
    // does.
    env.Accounts = WxOwnDataList();
    env.Wx = WxConversionEnv();
    return env;
}

SWxConversionEnv DeviceScanManager::WxConversionEnv()
{
    SWxConversionEnv env;
    env.Gate = [this] { WaitWhilePaused(); };
    env.Log = [this](const QString& line) { Log(line); };
    // The filter is set only when there is a host, and it keeps using this host even if pHost
    // changes later.
    if (IScanBridgeHost* host = pHost.load())
        env.IsFiltered = [host](const QString& user, const QString& name) { return host->isWXChar(user, name); };
    env.FindResource = [this](const QString& devicePath) { return FindWxResource(devicePath); };
    return env;
}
