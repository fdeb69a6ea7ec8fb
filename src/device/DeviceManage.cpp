// DeviceManage: the instance, the hand-over to the main thread, the background tasks and the
// device watch.

#include "DeviceManage.h"

#include <QCoreApplication>

#include <csignal>

#include "BackUpFolder.h"
#include "DeviceLog.h"
#include "LibimobiledeviceLayer.h"
#include "app/AppPaths.h"
#include "app/PostToGui.h"
#include "backup/CMbdbFileParser.h"
#include "bridge/DeviceScanManager.h"
#include "scan/EScanType.h"

// Turns category selections into scan masks and runs the controller's life cycle: its
// construction, its hand-over to the main thread, its background threads and its list of known
// devices. A device event comes in through the Subscribe callback, is posted to the main thread,
// has its values read through the layer and ends as a record in AllDeviceInfo, of which the
// delegate is told. Background work goes through RunTask, which keeps each thread with a done flag
// in Tasks under TaskMutex. Shutdown has to run before the members go, because the threads it
// joins use this object.
CategorySelection SelectionFromTexts(const QStringList& texts)
{
    // The braces set every flag to false and the loop stops at the shorter length, so the texts
    // "1", "0", "true" turn on slot 0 alone.
    CategorySelection selection{};
    for (size_t i = 0; i < selection.size() && i < static_cast<size_t>(texts.size()); ++i)
        selection[i] = texts[static_cast<qsizetype>(i)] == QLatin1String("1");
    return selection;
}

unsigned ScanMaskOf(const CategorySelection& selection)
{
    uint32_t mask = 0;
    for (size_t i = 0; i < selection.size(); ++i)
        if (selection[i]) mask |= salvane::CategoryInfoOf(long(i))->ScanBits;
    return mask;
}

QString DeviceManage::DefaultBackupTool()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources/ambackup");
}

DeviceManage::Setup DeviceManage::DefaultSetup()
{
    Setup setup;
    // The layer is owned and moves on into the instance, while the runner below is a plain pointer
    // to a shared object that the instance does not own.
    setup.Layer = std::make_unique<LibimobiledeviceLayer>();
    setup.ResourcesFolder = ResourceRoot();
    setup.BackupTool = DefaultBackupTool();
    setup.CacheBackUpRoot = DefaultCacheBackUpRoot();
    setup.ScanRunner = &DeviceScanManager::shareInstance();
    return setup;
}

DeviceManage* DeviceManage::shareInstance()
{
    // Made once, also under concurrent first calls; lives until the process ends. Its watch,
    // scan and tasks end when the application quits.
    static DeviceManage* instance = [] {
        auto* manage = new DeviceManage(DefaultSetup());
        DeviceScanManager::shareInstance().SetHost(manage);
        // The shared instance is never deleted, so its destructor does not run; this connection is
        // what ends its threads. It is made only if the application object exists at the first
        // call.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, manage, [manage] { manage->Shutdown(); });
        return manage;
    }();
    return instance;
}

DeviceManage::DeviceManage(Setup setup, QObject* parent)
    : QObject(parent),
      pLayer(std::move(setup.Layer)),
      BackupTool(std::move(setup.BackupTool)),
      CacheBackUpRoot(std::move(setup.CacheBackUpRoot)),
      ResourcesFolder(std::move(setup.ResourcesFolder)),
      pScanRunner(setup.ScanRunner)
{
    AllDeviceInfo.clear();
    // The callback only posts, so an event that arrives during construction is handled after the
    // members below are filled.
    CreateDeviceConnection();
    InitScanFileSuffix();
    pFileParser = std::make_unique<CMbdbFileParser>();
    pFileParser->TraceItems = false;  // no line per backed-up file
}

DeviceManage::~DeviceManage() { Shutdown(); }

void DeviceManage::Shutdown()
{
    if (bShutDown) return;
    bShutDown = true;
    bShuttingDown = true;
    if (pLayer) pLayer->Unsubscribe();
    StopScan();
    {
        std::lock_guard<std::mutex> lock(ToolMutex);
        // The test for a positive id matters: kill with -1, the value for no tool, would signal
        // every process this user may signal.
        if (ToolPid > 0) kill(ToolPid, SIGTERM);
    }
    // The threads are taken out under the lock but joined without it, so a long wait does not hold
    // TaskMutex.
    std::vector<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(TaskMutex);
        tasks.swap(Tasks);
    }
    for (Task& t : tasks)
        if (t.Thread.joinable()) t.Thread.join();
}

// ---- hand-over to the main thread ------------------------------------------------------------

void DeviceManage::Post(std::function<void()> fn)
{
    // Every task is joined and the device watch unsubscribed (Shutdown) before this object goes.
    PostToGui(this, std::move(fn));
}

void DeviceManage::RunTask(std::function<void()> task)
{
    JoinFinishedTasks();
    // The flag is shared by the thread and its entry because the entry may move when the vector
    // grows or shrinks, while the thread needs an address that stays.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(TaskMutex);
    Tasks.push_back(Task{std::thread([task = std::move(task), done] {
                             task();
                             done->store(true);
                         }),
                         done});
}

// Keeps ended threads from piling up; RunTask calls it before each new one. Since the flag is set
// as the thread's last step, the joins here wait very little, and running tasks are left alone.
void DeviceManage::JoinFinishedTasks()
{
    std::vector<Task> finished;
    {
        std::lock_guard<std::mutex> lock(TaskMutex);
        for (auto it = Tasks.begin(); it != Tasks.end();) {
            if (it->Done->load()) {
                // Moving the entry out leaves a thread that is not joinable. The erase needs that:
                // assigning over or destroying a joinable std::thread terminates the process.
                finished.push_back(std::move(*it));
                it = Tasks.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Task& t : finished) t.Thread.join();
}

// ---- device watch ----------------------------------------------------------------------------

int DeviceManage::CreateDeviceConnection()
{
    if (!pLayer) return 0;
    const bool ok =
        pLayer->Subscribe([this](const DeviceEvent& event) { Post([this, event] { HandleDeviceEvent(event); }); });
    if (!ok) {
        DeviceLog(QStringLiteral("初始化MobileDvice库失败"));
        return 5;
    }
    return 0;
}

void DeviceManage::HandleDeviceEvent(const DeviceEvent& event)
{
    if (event.Device.IsEmpty()) return;
    if (!IsSafeUdid(event.Device.Udid)) {
        DeviceLog(QStringLiteral("设备UDID无效，已忽略:%1").arg(event.Device.Udid));
        return;
    }
    switch (event.Kind) {
    case DeviceEventKind::Attached:
    case DeviceEventKind::Paired: {
        if (!pLayer) return;
        DeviceValues values;
        // Attached and Paired both read the device afresh, so one that failed a step on arrival
        // can still be added by a later Paired event. A read that stops at a step adds no record.
        switch (pLayer->ReadDevice(event.Device, values)) {
        case ConnectStep::None: AddDevice(event.Device, values); break;
        case ConnectStep::Connect: DeviceLog(QStringLiteral("AMDeviceConnect创建失败！")); break;
        case ConnectStep::IsPaired: DeviceLog(QStringLiteral("AMDeviceIsPaired创建失败！")); break;
        case ConnectStep::ValidatePairing: DeviceLog(QStringLiteral("AMDeviceValidatePairing创建失败！")); break;
        case ConnectStep::StartSession: DeviceLog(QStringLiteral("AMDeviceStartSession创建失败！")); break;
        }
        break;
    }
    case DeviceEventKind::Detached: RemoveDevice(event.Device); break;
    }
}

void DeviceManage::AddDevice(const DeviceHandle& device, const DeviceValues& values)
{
    // A UDID that could not name a folder or pass on a command line is not kept.
    QString udid = values.UniqueDeviceID;
    if (!udid.isEmpty() && !IsSafeUdid(udid)) {
        DeviceLog(QStringLiteral("设备UDID无效:%1").arg(udid));
        udid = QLatin1String("");
    }
    for (const DeviceInfoPtr& info : AllDeviceInfo) {
        // A record made from empty values matches no later arrival.
        if (udid.isEmpty() || values.SerialNumber.isEmpty() || values.ProductType.isEmpty()) break;
        // A match in all three values is a known device: its record takes the new handle and the
        // delegate gets the same pointer again, so Attached followed by Paired makes one record,
        // not two.
        if (info->getIdentifyNumber() == udid && info->getSerialNumber() == values.SerialNumber &&
            info->getProductType() == values.ProductType) {
            info->SaveDeviceHandle(device);
            if (pDelegate) pDelegate->AddDevice(info);
            return;
        }
    }
    auto info = std::make_shared<DeviceInfo>();
    info->SaveDeviceInfo(values.DeviceName, udid, values.SerialNumber, values.ProductType, device,
                         values.ProductVersion);
    AllDeviceInfo.push_back(info);
    if (pDelegate) pDelegate->AddDevice(info);
}

void DeviceManage::RemoveDevice(const DeviceHandle& device)
{
    // Holds a reference of its own, so the record outlives the erase and can be handed to the
    // delegate.
    DeviceInfoPtr dropped;
    for (auto it = AllDeviceInfo.begin(); it != AllDeviceInfo.end(); ++it) {
        DeviceInfo& info = **it;
        // A record is dropped only when it has no handle left, so a device that still has another
        // handle stays listed. The erase invalidates the iterator, hence the break.
        if (info.getDeviceHandle() == device) info.RemoveDeviceHandle(device);
        if (!info.isDeviceHandle()) {
            dropped = *it;
            AllDeviceInfo.erase(it);
            break;
        }
    }
    if (pDelegate) pDelegate->RemoveDevice(dropped);
}
