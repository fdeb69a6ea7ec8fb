// The gallery's windows of the application shell: the start window, the guide (choice and offer
// panels) and the main window on its pages.

#include "Gallery.h"
#include "GalleryBackups.h"

#include "AppPaths.h"
#include "Configuration.h"
#include "DownloadPackageLogic.h"
#include "NSBackUpView.h"
#include "NSDeviceLinkView.h"
#include "NSGuideView.h"
#include "NSMainView.h"
#include "NSiTunesView.h"
#include "ViewController.h"

#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace {

// The main window's content with a device manager of its own (no device watch) and a local
// backup folder with four backups (one encrypted).
class MainHolder : public QWidget {
public:
    // Builds from the bottom up: first the manager, then the backups on disk, then the view that
    // is handed both. The view takes the manager by reference, so the manager has to exist first.
    MainHolder()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        DeviceManage::Setup setup;
        setup.ResourcesFolder = ResourceRoot();
        Manage = std::make_unique<DeviceManage>(std::move(setup));
        // Written before the view is created, so the folder is already filled when the view first
        // gets its path.
        WriteGalleryBackups(Dir.path());
        ViewController::Environment env;
        env.LocalBackUpRoot = Dir.path();
        // An empty function stands in for the product offer, so no offer window can open over the
        // shot.
        env.ShowProductOffer = [](const QString&, const QString&) {};
        View = new ViewController(*Manage, env);
        layout->addWidget(View);
    }
    // The order matters. Members are destroyed before the QWidget base deletes its remaining
    // children, so a view left to the base would outlive the manager. Deleting it here also takes
    // it off the holder's child list, so it is not deleted twice.
    ~MainHolder() override
    {
        Manage->Shutdown();
        delete View;  // before the manager it points to
    }
    // Declared first and therefore destroyed last: the backup folder is still on disk while the
    // manager goes away.
    QTemporaryDir Dir;
    std::unique_ptr<DeviceManage> Manage;
    ViewController* View = nullptr;
};

// Shared by the main window shots, except the wide one, which sets its own width.
const QSize kMainSize(1040, 720);

const GalleryRegistration kStart("start-window",
                                 [](const GalleryContext&) { return GalleryShot(std::make_unique<NSMainView>()); });

// Makes the guide for both of its shots, with a last callback that does nothing. It works on the
// shared Configuration, not on one of its own.
std::unique_ptr<NSGuideView> Guide()
{
    DownloadPackageLogic::Environment env;
    env.applicationFolders = {QStringLiteral("/nonexistent-gallery-applications")};
    env.downloadsFolder = QStringLiteral("/nonexistent-gallery-downloads");
    auto guide = std::make_unique<NSGuideView>(*Configuration::shareInstance(), env, [] {});
    guide->resize(820, 560);
    return guide;
}

const GalleryRegistration kGuideChoice("guide-choice", [](const GalleryContext&) {
    return GalleryShot(Guide(), nullptr, QSize(820, 560));
});

const GalleryRegistration kGuideOffer("guide-offer", [](const GalleryContext&) {
    auto guide = Guide();
    // The offer is requested through the guide's logic, as no click is made here. The events
    // processed next let the panel change before the shot is returned.
    guide->logic().DownloadPackage(QStringLiteral("https://example.com/desktop.bin"),
                                   QStringLiteral("Desktop Data Recovery"));
    GalleryProcessEvents(100);
    return GalleryShot(std::move(guide), nullptr, QSize(820, 560));
});

// The main window on the device page's waiting tab, its plug animation at the first frame.
GalleryShot WaitingShot(std::unique_ptr<MainHolder> holder, QSize size)
{
    // The pointer is taken while holder still owns the widget. Moving the holder into the shot
    // leaves the page at the same address, so the lambda below can keep the pointer as long as the
    // shot keeps the holder.
    NSDeviceLinkView* page = holder->View->pNSDeviceLinkView;
    GalleryShot shot(std::move(holder), nullptr, size);
    // Put off until just before the picture is taken. Called here, the animation would have time
    // to run on and the picture would vary from run to run.
    shot.beforeGrab = [page] { page->logic().RemoveDevice(); };
    return shot;
}

const GalleryRegistration kMainWaiting("main-window-waiting", [](const GalleryContext&) {
    return WaitingShot(std::make_unique<MainHolder>(), kMainSize);
});

const GalleryRegistration kMainDevice("main-window-device", [](const GalleryContext& ctx) {
    auto holder = std::make_unique<MainHolder>();
    // The device is added through the view, so the page reacts as it does to an arriving device.
    // The edition decides which sample device it is.
    holder->View->AddDevice(GalleryDevice(ctx.edition));
    return GalleryShot(std::move(holder), nullptr, kMainSize);
});

const GalleryRegistration kMainLocal("main-window-local-backups", [](const GalleryContext&) {
    auto holder = std::make_unique<MainHolder>();
    holder->View->iTunesSalvaneButtonEvent();
    return GalleryShot(std::move(holder), nullptr, kMainSize);
});

// Uses the same waiting preparation as the waiting shot, but at 1180 instead of 1040 wide, to show
// how the layout takes the extra width.
const GalleryRegistration kMainWide("main-window-wide-icloud", [](const GalleryContext&) {
    auto holder = std::make_unique<MainHolder>();
    holder->View->iCloudSalvaneButtonEvent();
    return WaitingShot(std::move(holder), QSize(1180, 720));
});

const GalleryRegistration kMainBackUp("main-window-backup", [](const GalleryContext& ctx) {
    auto holder = std::make_unique<MainHolder>();
    // The braces start every category at false, and fill then selects them all.
    CategorySelection all{};
    all.fill(true);
    holder->View->SwitchView(3);
    holder->View->pNSBackUpView->StartBackUp(nullptr, all);  // no device: nothing runs
    return GalleryShot(std::move(holder), nullptr, kMainSize);
});

}  // namespace
