// The gallery's pages of the device side: the device page waiting and with a device, the category
// selection, the local-backup list, the backup and analysis progress and the iCloud page.

#include "Gallery.h"
#include "GalleryBackups.h"

#include "AppPaths.h"
#include "GRProgressIndicator.h"
#include "NSBackUpView.h"
#include "NSDeviceLinkView.h"
#include "NSSelectSalvaneFileTypeView.h"
#include "NSiTunesView.h"

#include <QDir>
#include <QLockFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace {

const QSize kPageSize(1040, 600);

// A page with what it needs kept alive beside it.
class PageHolder : public QWidget {
public:
    PageHolder()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        DeviceManage::Setup setup;
        setup.ResourcesFolder = ResourceRoot();
        Manage = std::make_unique<DeviceManage>(std::move(setup));
    }
    ~PageHolder() override { Close(); }
    void Close()
    {
        Manage->Shutdown();
        delete Page;  // before the manager it may point to
        Page = nullptr;
    }
    void Set(QWidget* page)
    {
        Page = page;
        layout()->addWidget(page);
    }
    QTemporaryDir Dir;
    std::unique_ptr<DeviceManage> Manage;
    QWidget* Page = nullptr;
};

const GalleryRegistration kWaiting("device-page-waiting", [](const GalleryContext&) {
    auto holder = std::make_unique<PageHolder>();
    auto* page = new NSDeviceLinkView([] { return false; });
    holder->Set(page);
    GalleryShot shot(std::move(holder), nullptr, kPageSize);
    shot.beforeGrab = [page] { page->logic().RemoveDevice(); };  // the plug's first frame
    return shot;
});

const GalleryRegistration kSelection("category-selection", [](const GalleryContext& ctx) {
    auto holder = std::make_unique<PageHolder>();
    auto* page = new NSDeviceLinkView([] { return false; });
    holder->Set(page);
    page->SetDeviceInfo(GalleryDevice(ctx.edition));
    page->pNSSelectSalvaneFileTypeView->CategoryEvent(1, false);  // one box off: select-all is off
    return GalleryShot(std::move(holder), nullptr, kPageSize);
});

const GalleryRegistration kSelectionLocal("category-selection-local-backup", [](const GalleryContext& ctx) {
    auto holder = std::make_unique<PageHolder>();
    auto* panel = new NSSelectSalvaneFileTypeView([] { return false; });
    holder->Set(panel);
    panel->SetDeviceInfo(GalleryDevice(ctx.edition)->getDeviceName());
    panel->SetBackButtonVisible(true);
    return GalleryShot(std::move(holder), nullptr, kPageSize);
});

const GalleryRegistration kSelectionStarted("category-selection-started", [](const GalleryContext& ctx) {
    struct Sink : NSSelectSalvaneFileTypeViewDelegate {};
    static Sink sink;
    auto holder = std::make_unique<PageHolder>();
    auto* panel = new NSSelectSalvaneFileTypeView([] { return false; });
    holder->Set(panel);
    panel->setDelegate(&sink);
    panel->SetDeviceInfo(GalleryDevice(ctx.edition)->getDeviceName());
    panel->StartSalvaneButtonEvent();
    // The band under way, held at one frame: the animation's timer may tick while the shot is taken.
    GalleryHoldTimers(panel->LoadingAnimation);
    for (int i = 0; i < 20; ++i) panel->LoadingAnimation->AdvanceFrame();
    return GalleryShot(std::move(holder), nullptr, kPageSize);
});

const GalleryRegistration kLocalBackups("local-backups", [](const GalleryContext&) {
    auto holder = std::make_unique<PageHolder>();
    WriteGalleryBackups(holder->Dir.path());
    holder->Set(new NSiTunesView(holder->Dir.path(), [] { return false; }));
    return GalleryShot(std::move(holder), nullptr, kPageSize);
});

// A page over backups in a folder of a fixed name, since its message shows the folder: the same
// picture every run. Runs side by side take turns through a lock; the folder goes with the page.
class FixedFolderHolder : public PageHolder {
public:
    FixedFolderHolder() : Lock(QDir::temp().filePath(QStringLiteral("gallery-backups.lock")))
    {
        Lock.setStaleLockTime(0);
        if (Lock.tryLock(60000)) {
            QDir(Root).removeRecursively();
            if (QDir().mkpath(Root)) return;
        }
        Root = Dir.path();
    }
    ~FixedFolderHolder() override
    {
        Close();
        if (Root != Dir.path()) QDir(Root).removeRecursively();
    }
    QString Root = QDir::temp().filePath(QStringLiteral("gallery-backups"));
    QLockFile Lock;
};

// An encrypted backup chosen from the list: refused at once with its message.
const GalleryRegistration kLocalRefused("local-backup-encrypted-refused", [](const GalleryContext&) {
    auto holder = std::make_unique<FixedFolderHolder>();
    WriteGalleryBackups(holder->Root);
    auto* page = new NSiTunesView(holder->Root, [] { return false; });
    holder->Set(page);
    holder->resize(kPageSize);
    holder->show();
    for (int row = 0; row < page->logic().Model().Count(); ++row) {
        if (page->logic().Model().BackUpAt(row)->IsBackUpEncrypted()) page->SelectRow(row);
    }
    page->MessageBox().Update();
    NSMessageBox* box = &page->MessageBox();
    return GalleryShot(std::move(holder), box);
});

const GalleryRegistration kBackUp("backup-progress", [](const GalleryContext&) {
    auto holder = std::make_unique<PageHolder>();
    auto* page = new NSBackUpView(*holder->Manage);
    holder->Set(page);
    CategorySelection all{};
    all.fill(true);
    page->StartBackUp(nullptr, all);  // no device: the page shows its start, nothing runs
    page->logic().UpdateProgreImageView();
    page->logic().UpdateProgreImageView();
    return GalleryShot(std::move(holder), nullptr, kPageSize);
});

const GalleryRegistration kAnalyze("analysis-progress", [](const GalleryContext&) {
    auto holder = std::make_unique<PageHolder>();
    auto* page = new NSBackUpView(*holder->Manage);
    holder->Set(page);
    CategorySelection all{};
    all.fill(true);
    page->StartAnalyze(nullptr, all);
    return GalleryShot(std::move(holder), nullptr, kPageSize);
});

const GalleryRegistration kICloud("icloud-page", [](const GalleryContext&) {
    auto holder = std::make_unique<PageHolder>();
    holder->Set(new NSiCloudView);
    return GalleryShot(std::move(holder), nullptr, kPageSize);
});

}  // namespace
