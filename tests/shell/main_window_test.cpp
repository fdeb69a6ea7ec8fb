// The main window: devices arriving and leaving (by identity) through the fake device layer, the
// page shown after every page event, the failure messages, the navigation pictures per edition,
// state and width, the desktop-product and customer-service buttons, and the keyboard on the
// results page.

#include "Configuration.h"
#include "ImageButton.h"
#include "NSBackUpView.h"
#include "NSDeviceLinkView.h"
#include "NSLanguageText.h"
#include "NSSalvaneViewWidget.h"
#include "NSiTunesView.h"
#include "NavigationLook.h"
#include "PhoneAppSamples.h"
#include "PlaceholderPage.h"
#include "SalvaneCategory.h"
#include "SalvanePageFactory.h"
#include "AppImages.h"
#include "ShellTestSupport.h"
#include "TextFormat.h"
#include "ViewController.h"
#include "WebLink.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// Builds a main window on the fake device layer with a temporary backup folder and a recorder for
// product offers. The view is declared last, after the devices and the list it refers to. Page
// numbers in these tests follow eHomeView: 0 is the device page, 1 the local backups, 2 iCloud, 3
// the backup and analysis page and 4 the results.
struct Window {
    TestDevices Devices;
    QTemporaryDir Local;  // the local backup folder
    std::vector<std::pair<QString, QString>> Offers;
    std::unique_ptr<ViewController> View;

    Window()
    {
        ViewController::Environment env;
        env.LocalBackUpRoot = Local.path();
        // Keeps the address and name of an offer instead of showing it, so tests can count the
        // offers as well as read them.
        env.ShowProductOffer = [this](const QString& a, const QString& n) { Offers.emplace_back(a, n); };
        View = std::make_unique<ViewController>(*Devices.Manage, env);
        View->resize(1000, 700);
        View->show();
    }
    // Member order alone would destroy the view while the device layer is still running, since the
    // view is declared last and so goes first. That is why the shutdown is called explicitly
    // before it.
    ~Window()
    {
        Devices.Manage->Shutdown();  // the scan thread ends before the results page goes
        View.reset();
    }
    int Tab() const { return View->pNSDeviceLinkView->TabView->currentIndex(); }
    QString ShownDeviceName() const
    {
        return View->pNSDeviceLinkView->pNSSelectSalvaneFileTypeView->DeviceNameText->text();
    }
    // Runs the backup page's pacing ticks until it reported.
    bool RunBackUpPage(int page)
    {
        // Allows up to 400 rounds of about 5 ms, some two seconds, and stops as soon as the window
        // leaves page 3. The ticks are given by hand so that a test does not wait for the page's
        // own pace.
        for (int i = 0; i < 400 && View->eHomeView() == 3; ++i) {
            Settle(5);
            View->pNSBackUpView->logic().UpdateBackUp();
        }
        return View->eHomeView() == page;
    }
    static void Settle(int ms) { devtest::Settle(ms); }
};

}  // namespace

TEST(MainWindow, DevicesArriveAndLeaveByIdentity)
{
    Window w;
    EXPECT_EQ(w.View->eHomeView(), 0);
    EXPECT_EQ(w.Tab(), DeviceLinkLogic::Waiting);

    w.Devices.Attach("UDID-A", "Phone A");
    // Arrival is reported some time after Attach, so the test waits for the window to change
    // instead of checking at once.
    ASSERT_TRUE(WaitUntil([&] { return w.View->currentDevice() != nullptr; }));
    EXPECT_EQ(w.Tab(), DeviceLinkLogic::Connected);
    EXPECT_EQ(w.ShownDeviceName(), "Phone A");
    // Kept so that the next wait can tell the second phone from the first; waiting for just any
    // device would end at once.
    const DeviceInfoPtr a = w.View->currentDevice();

    w.Devices.Attach("UDID-B", "Phone B");
    ASSERT_TRUE(WaitUntil([&] { return w.View->currentDevice() != a; }));
    EXPECT_EQ(w.ShownDeviceName(), "Phone B");

    w.Devices.Detach("UDID-A");  // not the current device: nothing changes
    // There is no change to wait for here, so a short pause gives a wrong reaction time to show.
    devtest::Settle(50);
    EXPECT_EQ(w.Tab(), DeviceLinkLogic::Connected);
    EXPECT_EQ(w.ShownDeviceName(), "Phone B");

    w.Devices.Detach("UDID-B");
    // A has already left, so with B gone no device is there to fall back on and the page waits
    // again.
    ASSERT_TRUE(WaitUntil([&] { return w.View->currentDevice() == nullptr; }));
    EXPECT_EQ(w.Tab(), DeviceLinkLogic::Waiting);

    w.View->RemoveDevice(nullptr);  // none left and none current: the page waits
    EXPECT_EQ(w.Tab(), DeviceLinkLogic::Waiting);
}

TEST(MainWindow, NavigationButtonsSwitchTheHomePages)
{
    for (qint64 edition : {0, 1}) {
        SetTestEdition(edition);
        Window w;
        // The order of the steps matters: in edition 0 the iCloud press is expected to change
        // nothing, and page 1 is what the step before left on screen.
        const struct {
            std::function<void()> Press;
            int Page;
        } steps[] = {
            {[&] { w.View->iTunesSalvaneButtonEvent(); }, 1},
            {[&] { w.View->iCloudSalvaneButtonEvent(); }, edition == 0 ? 1 : 2},  // no iCloud page in English
            {[&] { w.View->DeviceSalvaneButtonEvent(); }, 0},
        };
        for (const auto& s : steps) {
            s.Press();
            EXPECT_EQ(w.View->eHomeView(), s.Page) << edition;
            EXPECT_TRUE(w.View->NavigationView->isVisible());
            EXPECT_FALSE(w.View->SalvaneView->isVisible());
            EXPECT_EQ(w.View->HomeTabView->currentIndex(), s.Page);
        }
    }
}

TEST(MainWindow, DeviceBackupThatFailsReturnsToTheDevicePageWithAMessage)
{
    Window w;
    w.Devices.Attach("UDID-A", "Phone A");
    ASSERT_TRUE(WaitUntil([&] { return w.View->currentDevice() != nullptr; }));
    CategorySelection selection{};
    selection[5] = true;
    // Calls the handler directly with a selection of one category, so the test does not depend on
    // the boxes of the panel.
    w.View->DeviceBackUpStartEvent(w.View->currentDevice(), selection);
    EXPECT_EQ(w.View->eHomeView(), 3);
    EXPECT_FALSE(w.View->NavigationView->isVisible());
    EXPECT_TRUE(w.View->SalvaneView->isVisible());
    EXPECT_EQ(w.View->SalvaneTabView->currentWidget(), w.View->pNSBackUpView);

    // The backup tool does not exist: the backup ends at once, no backup folder is in use.
    ASSERT_TRUE(w.RunBackUpPage(0));
    const auto message = NextMessage(w.View->MessageBox());
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->text.value_or(""), NSLanguageText::TitleText("BackUpFailureTitle"));
    EXPECT_EQ(message->button2, NSLanguageText::TitleText("ok"));
    EXPECT_EQ(message->icon, MessageBoxMessage::kError);
    EXPECT_EQ(w.Tab(), DeviceLinkLogic::Connected) << "the device is still there";
    EXPECT_TRUE(w.View->pNSDeviceLinkView->pNSSelectSalvaneFileTypeView->Logic().AllSelected())
        << "its selection starts afresh";
    w.View->MessageBox().Bt2Event();
}

TEST(MainWindow, LocalBackupProblemsNameTheFolderAndKeepThePersonOnTheLocalBackups)
{
    // The first three folders are refused as soon as they are chosen, the last by the analysis
    // after a good choice. File is the name the message should give; the encrypted case has none.
    const struct {
        const char* Label;
        bool Encrypted;
        bool RemoveManifest;  // its manifest file is missing
        bool DamageManifest;  // its manifest file cannot be read (before it is chosen, or after when Analysed)
        bool Analysed;        // refused when chosen, else by the analysis
        const char* Key;
        const char* File;
    } cases[] = {
        {"encrypted backup", true, false, false, false, "LocalEncryptedTitle", ""},
        {"backup without its manifest", false, true, false, false, "LocalNoManifestTitle", "Manifest.db"},
        {"backup with a damaged manifest", false, false, true, false, "LocalBadManifestTitle", "Manifest.db"},
        {"backup damaged after it was chosen", false, false, true, true, "LocalBadManifestTitle", "Manifest.db"},
    };
    for (const auto& c : cases) {
        Window w;
        const QString folder = w.Local.filePath("backup-1");
        ASSERT_TRUE(MakeBackup(folder, 14, c.Encrypted));
        if (c.RemoveManifest) QFile::remove(folder + "/Manifest.db");
        // Overwrites the manifest with 4096 bytes of 'x'. The file is still there, so the case is
        // a damaged manifest and not a missing one.
        auto damage = [&] {
            QFile db(folder + "/Manifest.db");
            ASSERT_TRUE(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
            db.write(QByteArray(4096, 'x'));
        };
        if (c.DamageManifest && !c.Analysed) damage();
        w.View->iTunesSalvaneButtonEvent();
        w.View->pNSiTunesView->ChosenFolder(folder);
        // Damaged only after the folder passed the check on choosing, so the analysis is the one
        // to find the problem.
        if (c.DamageManifest && c.Analysed) damage();
        if (c.Analysed) {
            w.View->pNSiTunesView->pNSSelectSalvaneFileTypeView->StartSalvaneButtonEvent();
            EXPECT_EQ(w.View->eHomeView(), 3) << c.Label;
            // A failed local backup leads back to page 1, where a failed device backup leads to
            // page 0.
            ASSERT_TRUE(w.RunBackUpPage(1)) << c.Label;
        }
        // A refusal on choosing is shown in the local-backup page's own box, a failed analysis in
        // the main window's.
        NSMessageBox& box = c.Analysed ? w.View->MessageBox() : w.View->pNSiTunesView->MessageBox();
        const auto message = NextMessage(box);
        ASSERT_TRUE(message.has_value()) << c.Label;
        EXPECT_EQ(message->text.value_or(""), FormatText(NSLanguageText::TitleText(c.Key), folder, c.File)) << c.Label;
        // The folder's path is cut out first, since a temporary path may itself contain the word.
        // What remains must not speak of a device, because none is involved.
        EXPECT_FALSE(message->text.value_or("").remove(folder).contains("device", Qt::CaseInsensitive)) << c.Label;
        EXPECT_EQ(message->kind, c.Encrypted ? MessageBoxMessage::kEncrypted : MessageBoxMessage::kPlain) << c.Label;
        if (c.Encrypted) {
            EXPECT_EQ(message->button1, NSLanguageText::TitleText("Tutorial"));
        }
        EXPECT_EQ(w.View->eHomeView(), 1) << c.Label << ": the local backups stay on screen";
        EXPECT_EQ(w.View->pNSiTunesView->TabView->currentIndex(), LocalBackUpLogic::List) << c.Label;
        box.Bt2Event();
    }
}

TEST(MainWindow, DeviceBackupFailureMessages)
{
    // An encrypted device backup in the folder in use: the encrypted message with the tutorial.
    {
        // Its own block, so this window and its devices are gone before the second part starts
        // with new ones.
        Window w;
        const QString folder = w.Local.filePath("device-backup");
        ASSERT_TRUE(MakeBackup(folder, 14, true));
        // Puts a locked backup in use as if a device backup had written it; BackUpFailure is then
        // expected to choose its message by that folder.
        w.Devices.Manage->setBackUpUID(w.Local.path(), "device-backup");
        w.View->BackUpFailure();
        const auto message = NextMessage(w.View->MessageBox());
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->kind, MessageBoxMessage::kEncrypted);
        EXPECT_EQ(message->text.value_or(""), NSLanguageText::TitleText("IsEncryptedTitle"));
        EXPECT_EQ(w.View->eHomeView(), 0);
        w.View->MessageBox().Bt2Event();
    }
    // No backup folder in use yet: not encrypted, and nothing is read.
    Window w;
    // The second part rests on a new device layer starting without a backup path, so this is
    // checked before the failure is raised.
    ASSERT_TRUE(w.Devices.Manage->getBackUpPath().isEmpty());
    w.View->BackUpFailure();
    const auto message = NextMessage(w.View->MessageBox());
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->kind, MessageBoxMessage::kPlain);
    EXPECT_EQ(message->text.value_or(""), NSLanguageText::TitleText("BackUpFailureTitle"));
    EXPECT_EQ(w.View->eHomeView(), 0);
    w.View->MessageBox().Bt2Event();
}

TEST(MainWindow, LocalBackupLeadsToTheResultsPageAndBackHome)
{
    Window w;
    const QString folder = w.Local.filePath("backup-1");
    ASSERT_TRUE(MakeBackup(folder, 14, false, "Kitchen iPhone"));
    w.View->iTunesSalvaneButtonEvent();
    // The backup was made after the window was built, so a list read at that time would show 0
    // rows.
    EXPECT_EQ(w.View->pNSiTunesView->logic().Model().rowCount(), 1) << "listed when the page is shown";
    w.View->pNSiTunesView->SelectRow(0);
    w.View->pNSiTunesView->pNSSelectSalvaneFileTypeView->StartSalvaneButtonEvent();
    EXPECT_EQ(w.View->eHomeView(), 3);
    EXPECT_EQ(w.View->pNSiTunesView->TabView->currentIndex(), LocalBackUpLogic::List)
        << "the local-backup page is back on its list";

    // A device arriving meanwhile changes the device page, not the page on screen.
    w.Devices.Attach("UDID-A", "Phone A");
    ASSERT_TRUE(WaitUntil([&] { return w.View->currentDevice() != nullptr; }));
    EXPECT_EQ(w.View->eHomeView(), 3);

    ASSERT_TRUE(w.RunBackUpPage(4)) << "the analysis succeeded and the scan started";
    EXPECT_EQ(w.View->SalvaneTabView->currentWidget(), w.View->pNSSalvaneViewWidget);
    // The name comes from the backup being scanned, not from Phone A, which arrived in between.
    EXPECT_EQ(w.View->pNSSalvaneView().DeviceName(), "Kitchen iPhone");
    EXPECT_EQ(w.Devices.Manage->getBackUpPath(), folder);

    // Home is the device page, not the local-backup page the scan was started from, and it shows
    // the phone that arrived during the analysis.
    w.View->BackHomeEvent();
    EXPECT_EQ(w.View->eHomeView(), 0);
    EXPECT_TRUE(w.View->NavigationView->isVisible());
    EXPECT_EQ(w.Tab(), DeviceLinkLogic::Connected);
    EXPECT_EQ(w.ShownDeviceName(), "Phone A");
}

namespace {

// Every file under a folder with its size and time of change.
QStringList FolderState(const QString& folder)
{
    QStringList state;
    // Folders and hidden entries are included, so even a new empty folder would change the list.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        // Size and time together: a file rewritten with the same length still shows by its time in
        // milliseconds.
        state << QStringLiteral("%1 %2 %3").arg(f.filePath()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
    }
    // The iterator gives no fixed order, so two lists are comparable only once sorted.
    state.sort();
    return state;
}

}  // namespace

// The road a person takes with a backup folder of their own: the local-backup page, the folder
// chosen by hand, some categories left out, the analysis, and the scan on the results page, which
// shows each chosen category on its own page with the records the backup holds.
TEST(MainWindow, ChosenBackupFolderIsScannedOntoTheResultsPage)
{
    SetTestEdition(1);
    BackupBuilder backup(14);
    backup.Device().DeviceName = "Kitchen iPhone";
    phoneapps::AddContactsBookmarkAndPhotos(backup, {"Kept", "https://kept.example/"});
    ASSERT_TRUE(backup.Write()) << backup.LastError();
    const QString folder = QString::fromStdString(backup.Folder());
    // Taken once the backup is written and before any page looks at it, so that a later difference
    // comes from the program.
    const QStringList before = FolderState(folder);

    ScanningDevices devices;
    QTemporaryDir local;
    ViewController::Environment env;
    env.LocalBackUpRoot = local.path();  // nothing listed: the folder is chosen by hand
    auto view = std::make_unique<ViewController>(*devices.Manage, env);
    view->resize(1040, 720);
    view->show();

    view->iTunesSalvaneButtonEvent();
    NSiTunesView& page = *view->pNSiTunesView;
    EXPECT_EQ(page.logic().Model().rowCount(), 0);
    page.ChosenFolder(folder);
    ASSERT_EQ(page.TabView->currentIndex(), LocalBackUpLogic::Selection);
    NSSelectSalvaneFileTypeView& panel = *page.pNSSelectSalvaneFileTypeView;
    EXPECT_EQ(panel.DeviceNameText->text(), "Kitchen iPhone");
    // The boxes start ticked, so a click leaves the category out. The backup does hold a bookmark,
    // so its absence later comes from the choice and not from missing data.
    panel.CategoryBoxes[salvane::kBookmarks]->click();  // left out
    panel.CategoryBoxes[salvane::kVideo]->click();
    EXPECT_FALSE(panel.AllSelect->isChecked());
    panel.StartSalvaneButtonEvent();
    ASSERT_EQ(view->eHomeView(), 3) << "the analysis runs on the backup page";

    for (int i = 0; i < 200 && view->eHomeView() == 3; ++i) {
        devtest::Settle(5);
        view->pNSBackUpView->logic().UpdateBackUp();
    }
    ASSERT_EQ(view->eHomeView(), 4) << "the analysis succeeded";
    NSSalvaneView& results = view->pNSSalvaneView();
    EXPECT_EQ(results.DeviceName(), "Kitchen iPhone");
    EXPECT_EQ(devices.Manage->getBackUpPath(), folder) << "read where it lies";
    // The scan goes on after the results page appears, so the counts are read only once it is
    // complete.
    ASSERT_TRUE(WaitUntil([&] { return results.Look().State == ScanState::Complete; }, 20000));

    const auto& list = results.TypeList();
    // Tells a category that is not listed from one listed with no records: RowOf gives a negative
    // row for the first, and the second has the text 0, as the call log does here.
    auto count = [&](long c) {
        const int row = list.RowOf(c);
        return row < 0 ? QStringLiteral("not listed")
                       : list.data(list.index(row), SalvaneTypeListModel::CountTextRole).toString();
    };
    EXPECT_EQ(count(salvane::kContact), "3");
    EXPECT_EQ(count(salvane::kPhoto), "2");
    EXPECT_EQ(count(salvane::kCallLog), "0");
    EXPECT_EQ(count(salvane::kBookmarks), "not listed");
    EXPECT_EQ(count(salvane::kVideo), "not listed");
    // Every record category has its own page in the running application, none the stand-in page.
    for (long c : {0L, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 10L, 11L, 14L}) {
        EXPECT_FALSE(IsPlaceholderCategory(c)) << "category " << c << " has no page of its own";
        EXPECT_EQ(dynamic_cast<PlaceholderPage*>(results.Page(c)), nullptr) << "category " << c;
    }
    EXPECT_EQ(FolderState(folder), before) << "nothing in the backup folder was made or changed";

    // The same order as in Window's destructor: the scan thread has to end before the results page
    // is destroyed.
    devices.Manage->Shutdown();
    view.reset();
}

// In the file names, _2_ marks the page on screen or a pressed button and _1_ the others. So
// edition 1 on page 2 in a wide window gives Device _1_, iTunes _1_ and iCloud max_2. The iCloud
// picture of edition 0 stays min even when wide is asked for. Edition 5 falls back to the pictures
// of edition 1, whereas the guide's pictures fall back to English for an unknown number.
TEST(MainWindow, NavigationPictureNames)
{
    const struct {
        qint64 Edition;
        int Page;
        bool Wide;
        const char* Device;
        const char* iTunes;
        const char* iCloud;
        const char* iCloudPressed;
        bool English;
    } cases[] = {
        {0, 0, false, "deviceSalvane_en_2_button.png", "iTunesSalvane_en_1_button.png",
         "iCloudSalvane_en_min_1_button.png", "iCloudSalvane_en_min_2_button.png", true},
        {0, 1, true, "deviceSalvane_en_1_button.png", "iTunesSalvane_en_2_button.png",
         "iCloudSalvane_en_min_1_button.png", "iCloudSalvane_en_min_2_button.png", true},  // never wide
        {1, 0, false, "deviceSalvane_2_button.png", "iTunesSalvane_1_button.png", "iCloudSalvane_min_1_button.png",
         "iCloudSalvane_min_2r_button.png", false},
        {1, 2, false, "deviceSalvane_1_button.png", "iTunesSalvane_1_button.png", "iCloudSalvane_min_2_button.png",
         "iCloudSalvane_min_2r_button.png", false},
        {1, 2, true, "deviceSalvane_1_button.png", "iTunesSalvane_1_button.png", "iCloudSalvane_max_2_button.png",
         "iCloudSalvane_max_2_button.png", false},
        {2, 1, true, "deviceSalvane_cf_1_button.png", "iTunesSalvane_cf_2_button.png",
         "iCloudSalvane_cf_max_1_button.png", "iCloudSalvane_cf_max_2_button.png", false},
        {2, 2, false, "deviceSalvane_cf_1_button.png", "iTunesSalvane_cf_1_button.png",
         "iCloudSalvane_cf_min_2_button.png", "iCloudSalvane_cf_min_2_button.png", false},
        {5, 1, false, "deviceSalvane_1_button.png", "iTunesSalvane_2_button.png", "iCloudSalvane_min_1_button.png",
         "iCloudSalvane_min_2r_button.png", false},
    };
    for (const auto& c : cases) {
        const NavigationLook look = NavigationLookOf(c.Edition, c.Page, c.Wide);
        const std::string label = std::to_string(c.Edition) + "/" + std::to_string(c.Page) + (c.Wide ? " wide" : "");
        EXPECT_EQ(look.Device.Normal, c.Device) << label;
        EXPECT_EQ(look.iTunes.Normal, c.iTunes) << label;
        EXPECT_EQ(look.iCloud.Normal, c.iCloud) << label;
        EXPECT_EQ(look.iCloud.Pressed, c.iCloudPressed) << label;
        EXPECT_EQ(look.English, c.English) << label;
        EXPECT_EQ(look.iCloudVisible, !c.English) << label;
        // Markers exist in English alone and follow the page: page 0 marks Device, page 1 marks
        // iTunes.
        EXPECT_EQ(look.DeviceMarker, c.English && c.Page == 0) << label;
        EXPECT_EQ(look.iTunesMarker, c.English && c.Page == 1) << label;
        EXPECT_TRUE(look.Device.Pressed.contains("_2_button")) << label;
        // Checks that each name leads to a picture in the program, which the comparisons of text
        // above cannot show.
        for (const QString& name : {look.Device.Normal, look.Device.Pressed, look.iTunes.Normal, look.iTunes.Pressed,
                                    look.iCloud.Normal, look.iCloud.Pressed})
            EXPECT_TRUE(HasAppImage(name)) << name.toStdString();
    }
    // The limit is 1080: one pixel less is narrow, 1080 itself is wide. Edition 0 does not count
    // as wide even at 2000.
    EXPECT_FALSE(IsWindowsFill(1, 1079));
    EXPECT_TRUE(IsWindowsFill(1, 1080));
    EXPECT_FALSE(IsWindowsFill(0, 2000));
    for (qint64 edition : {0, 1, 2, 9}) {
        const NavigationButtonImages service = CustomerServiceImages(edition);
        EXPECT_TRUE(HasAppImage(service.Normal)) << edition;
        EXPECT_TRUE(HasAppImage(service.Pressed)) << edition;
    }
}

TEST(MainWindow, WidthChangesTheICloudPicturesExceptInEnglish)
{
    {
        SetTestEdition(1);
        Window w;
        w.View->iCloudSalvaneButtonEvent();
        w.View->resize(1100, 700);
        EXPECT_TRUE(w.View->isWindowsFill());
        EXPECT_EQ(w.View->iCloudSalvane_bt->normalImage(), "iCloudSalvane_max_2_button.png");
        // The button takes the width of its picture, so a change of picture changes the room it
        // needs too.
        EXPECT_EQ(w.View->iCloudSalvane_bt->width(), AppImageSize(u"iCloudSalvane_max_2_button.png").width());
        w.View->resize(1000, 700);
        EXPECT_EQ(w.View->iCloudSalvane_bt->normalImage(), "iCloudSalvane_min_2_button.png");
        w.View->DeviceSalvaneButtonEvent();
        EXPECT_EQ(w.View->DeviceSalvane_bt->normalImage(), "deviceSalvane_2_button.png");
        EXPECT_EQ(w.View->iCloudSalvane_bt->normalImage(), "iCloudSalvane_min_1_button.png");
        EXPECT_TRUE(w.View->NavigationView_CN->isVisible());
        EXPECT_FALSE(w.View->NavigationView_EN->isVisible());
    }
    {
        SetTestEdition(0);
        Window w;
        w.View->resize(1300, 700);
        EXPECT_FALSE(w.View->isWindowsFill());
        EXPECT_TRUE(w.View->NavigationView_EN->isVisible());
        EXPECT_FALSE(w.View->NavigationView_CN->isVisible());
        EXPECT_FALSE(w.View->iCloudSalvane_bt->isVisible());
        EXPECT_TRUE(w.View->DeviceSalvane_EN_Blue->isVisible());
        EXPECT_FALSE(w.View->iTunesSalvane_EN_Blue->isVisible());
        w.View->iTunesSalvaneButtonEvent();
        EXPECT_FALSE(w.View->DeviceSalvane_EN_Blue->isVisible());
        EXPECT_TRUE(w.View->iTunesSalvane_EN_Blue->isVisible());
        EXPECT_EQ(w.View->iTunesSalvane_EN_bt->normalImage(), "iTunesSalvane_en_2_button.png");
    }
}

TEST(MainWindow, ProductAndCustomerServiceButtonsPerEdition)
{
    const Configuration* config = Configuration::shareInstance();
    QStringList opened;
    // Replaces the opener for the whole program, so no browser starts. The callback refers to the
    // local list, so the previous opener has to be put back before the test ends.
    const WebPageOpener previous = SetWebPageOpener([&](const QUrl& url) {
        opened << url.toString();
        return true;
    });
    const struct {
        qint64 Edition;
        QString Address;
        QString Name;
        const char* ServiceKey;
    } cases[] = {
        {0, config->URL_DerArozadav_Package_EN(), config->DerArozadav_PackageName_EN(), "URL_Service_EN"},
        {1, config->URL_DerArozadav_Package_CN(), config->DerArozadav_PackageName_CN(), "URL_Service_CN"},
        {2, config->URL_DerArozadav_Package_CF(), config->DerArozadav_PackageName_CF(), "URL_Service_CF"},
    };
    for (const auto& c : cases) {
        SetTestEdition(c.Edition);
        // A new window for each edition starts with an empty list of offers, so one click must
        // give exactly one.
        Window w;
        w.View->ZelvorMacBt->click();
        ASSERT_EQ(w.Offers.size(), 1u) << c.Edition;
        EXPECT_EQ(w.Offers[0].first, c.Address);
        EXPECT_EQ(w.Offers[0].second, c.Name);
        EXPECT_FALSE(c.Address.isEmpty());
        // Unlike the offers, this list outlives the pass and has to be emptied by hand.
        opened.clear();
        w.View->QQBt->click();
        const QString service = config->ConfigValue(c.ServiceKey).value_or(QString());
        // An empty address would make the comparison below say nothing.
        ASSERT_FALSE(service.isEmpty()) << c.ServiceKey;
        EXPECT_EQ(opened, QStringList{service}) << c.Edition;
        EXPECT_EQ(w.View->AppNameText->text(), NSLanguageText::UiText("AppName"));
    }
    SetWebPageOpener(previous);
}

// On the results page's overview (the status page) a click into the search field gives it the
// keyboard and what is typed goes into it; no key ever opens the header's links.
TEST(MainWindow, TheOverviewSearchFieldTakesWhatIsTypedAndNoKeyOpensALink)
{
    Window w;
    // Goes to the results page without a backup or a scan, as only the keyboard and the search
    // field are tested.
    w.View->SwitchView(4);
    w.View->pNSSalvaneView().SwitchThumbnailPreviewView(salvane::kStatus);  // as a scan starts
    w.View->activateWindow();
    // Keyboard focus belongs to the active window, so the key presses below mean little before
    // this holds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.View.get()));
    // Keys before any click go wherever the window put the keyboard.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(static_cast<QWidget*>(nullptr), key);
    EXPECT_TRUE(w.Offers.empty());

    QLineEdit* field = w.View->pNSSalvaneViewWidget->SearchKey();
    ASSERT_TRUE(field->isVisible());
    // A real click rather than setFocus, so the field has to accept the focus the way a person
    // gives it.
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());
    // The text starts with a space, the key that presses a focused button. It has to arrive as
    // text, and the search keeps it untrimmed.
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral(" Anna Lee"));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    EXPECT_EQ(field->text(), " Anna Lee");
    EXPECT_TRUE(w.Offers.empty()) << "no link opened";
    EXPECT_EQ(w.View->pNSSalvaneView().SearchText(), " Anna Lee");
    Window::Settle(300);  // past the search's pause
    // The delayed search has had its time by now and must have neither rewritten the field nor
    // taken the keyboard from it.
    EXPECT_EQ(field->text(), " Anna Lee");
    EXPECT_TRUE(field->hasFocus());
}
