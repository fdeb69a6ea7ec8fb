// Saving the selection of every category from the results page, on the save thread, over a
// snapshot taken before it starts.

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "NSLanguageText.h"
#include "ResultsPageFakes.h"
#include "ResultsTestSupport.h"
#include "SalvaneCategory.h"
#include "TextFormat.h"

namespace {

using namespace salvane;

// Drives a results view through whole saves and checks its state, its messages and the files on
// disk. The view gets fake category pages from a factory that also leaves a raw pointer to each in
// Fakes, so a test scans first, then sets Selected or Writer on a page, then calls
// SaveRecoveryFile and WaitForSave. A Gate holds one category's writing open on the save thread,
// which lets a test act at a known point of a running save. Spy gathers the messages for the final
// checks.
class SaveResults : public ::testing::Test {
protected:
    SaveResults()
        : View(Control, nullptr, [this](long c) {
              auto page = std::make_unique<FakePage>(c);
              // The pointer is taken before ownership of the page is passed on, so the map owns
              // nothing. For a category that got no page, Fakes[c] would insert and return a null
              // pointer.
              Fakes[c] = page.get();
              return page;
          })
    {
        Target = Dir.filePath("target");
        // A folder inside Dir rather than Dir itself, so that the backup folder of another test
        // can sit beside it and neither contains the other.
        QDir().mkdir(Target);
    }

    void Scan(std::initializer_list<long> categories)
    {
        View.StartScan(std::make_shared<DeviceInfo>(), SelectionOf(categories));
    }

    // The messages the page sent, as (kind, text).
    std::vector<SalvaneMessage> Messages() const
    {
        // Rebuilt from the spy on each call and returned by value, so callers copy the element
        // they want out of the temporary vector.
        std::vector<SalvaneMessage> out;
        for (const QList<QVariant>& args : Spy) out.push_back(args.at(0).value<SalvaneMessage>());
        return out;
    }

    // Control and Fakes are declared before View because its constructor is given the one and its
    // factory writes to the other; destruction in reverse order keeps both alive as long as the
    // view.
    FakeScanControl Control;
    std::map<long, FakePage*> Fakes;
    NSSalvaneView View;
    // Connected as soon as the view exists. Tests that loop over cases clear it first, so that a
    // count of 1 means one message in that case.
    QSignalSpy Spy{&View, &NSSalvaneView::Message};
    QTemporaryDir Dir;
    QString Target;
};

// A save job that waits until the test lets it go.
struct Gate {
    // A promise can be set only once, and a second run of the job would throw std::future_error,
    // so one Gate serves one save.
    std::promise<void> Started;
    std::promise<void> Go;
    // Must stay below Go, since its initialiser takes the future from it, and that can be done
    // only once per promise.
    std::shared_future<void> GoFuture = Go.get_future().share();

    // fail: the category's file is written, and one more file of it fails.
    SalvaneSaveJob Job(long category, bool fail = false)
    {
        // The job keeps a pointer to the Gate, not a copy, so the Gate has to outlive the save
        // that runs it.
        return [this, category, fail](const QString& folder) {
            Started.set_value();
            GoFuture.wait();
            SalvaneSaveResult result = FakePage::WriteOneFile(category, folder);
            // Adds exactly one failure to the result, which is why the end message is later
            // expected to count 1 for this category.
            if (fail) result.Fail(folder + "/lost.csv", "No space left on device");
            return result;
        };
    }
};

TEST_F(SaveResults, NothingSelectedAsksForASelectionAndSavesNothing)
{
    Scan({kSMS, kContact});
    EXPECT_FALSE(View.SalvnaeAllDataEvent());
    EXPECT_FALSE(View.SaveRecoveryFile(Target));
    // One message from each of the two refused calls.
    ASSERT_EQ(Messages().size(), 2u);
    for (const SalvaneMessage& m : Messages()) {
        EXPECT_EQ(m.Text, NSLanguageText::TitleText("SelectRecoverFile"));
        EXPECT_EQ(m.Button2, NSLanguageText::TitleText("ok"));
        EXPECT_EQ(m.Button1, "");
    }
    EXPECT_FALSE(View.IsSaving());
    EXPECT_TRUE(TreeOf(Target).isEmpty());
}

TEST_F(SaveResults, TwoSelectedCategoriesAreSavedAndTheEndMessageOffersTheFolder)
{
    Scan({kSMS, kContact, kBookmarks});
    Fakes[kSMS]->Selected = true;
    Fakes[kContact]->Selected = true;
    ASSERT_TRUE(View.SalvnaeAllDataEvent());
    ASSERT_TRUE(View.SaveRecoveryFile(Target));
    EXPECT_TRUE(View.IsSaving());
    const SaveLook started = View.SaveState();
    // Total counts the selected categories, not the scanned ones: 2 of the 3 here.
    EXPECT_EQ(started.Total, 2);
    EXPECT_TRUE(started.StopEnabled);
    View.WaitForSave();

    EXPECT_FALSE(View.IsSaving());
    const SaveLook ended = View.SaveState();
    EXPECT_EQ(ended.Done, 2);
    EXPECT_EQ(ended.Total, 2);
    // The last row (bookmarks, nothing selected) is still named.
    EXPECT_EQ(ended.Current,
              FormatText(NSLanguageText::TitleText("SalvaneNum"), NSLanguageText::UiText("BookmarksTypeBt")));
    // SMS is written as 5.csv and contacts as 7.csv; the unselected bookmarks leave no file.
    EXPECT_EQ(TreeOf(Target), (QStringList{"5.csv", "7.csv"}));
    // The whole save ends in a single message, not one per category.
    ASSERT_EQ(Messages().size(), 1u);
    const SalvaneMessage m = Messages()[0];
    EXPECT_EQ(m.kind, SalvaneMessage::Open);
    EXPECT_EQ(m.Text, FormatText(NSLanguageText::TitleText("SalvaneSavePath"), Target));
    EXPECT_EQ(m.Button1, NSLanguageText::TitleText("open"));
    EXPECT_EQ(m.Button2, NSLanguageText::TitleText("cancel"));
    EXPECT_EQ(m.Path, Target);

    // A second save into the same folder writes new files beside the first ones.
    ASSERT_TRUE(View.SaveRecoveryFile(Target));
    View.WaitForSave();
    // The selection outlives the first save, so both categories are written again, and a name
    // already taken gets " (2)" instead of being overwritten.
    EXPECT_EQ(TreeOf(Target), (QStringList{"5 (2).csv", "5.csv", "7 (2).csv", "7.csv"}));
}

TEST_F(SaveResults, AStopDuringTheFirstCategoryEndsAfterItWithOneMessageSayingWhatWasWritten)
{
    struct Case {
        const char* Name;
        std::vector<long> Selected;  // of SMS, call history, contacts (listed in this order)
        bool FirstFails;
        bool CloseToo;  // the save window is closed after the stop
        SalvaneMessage::Kind Kind;
        QString Text;  // the message's text, or (failure) what it must hold besides the failure
    };
    // The arguments are the categories written, the categories selected and the folder: the stop
    // lets 1 of 3 finish.
    const QString oneOfThree = FormatText(NSLanguageText::TitleText("SalvaneSaveStopped"), 1, 3, Target);
    const QString complete = FormatText(NSLanguageText::TitleText("SalvaneSavePath"), Target);
    const QString stoppedAfter = FormatText(NSLanguageText::TitleText("SalvaneStoppedAfter"), 1, 2);
    const Case cases[] = {
        {"stop", {kSMS, kCallLog, kContact}, false, false, SalvaneMessage::Open, oneOfThree},
        {"stop, then close", {kSMS, kCallLog, kContact}, false, true, SalvaneMessage::Open, oneOfThree},
        // The stop came while the only selected category was written: nothing was cut short.
        {"stop during the last selected", {kSMS}, false, false, SalvaneMessage::Open, complete},
        // A failure is reported as one, never as a mere stop.
        {"stop during a failing category", {kSMS, kContact}, true, true, SalvaneMessage::Error, stoppedAfter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Spy.clear();
        // Without an empty folder the SMS file of the second case would be named "5 (2).csv" and
        // the tree check would fail.
        QDir(Target).removeRecursively();
        QDir().mkdir(Target);
        Scan({kSMS, kCallLog, kContact});
        // A new Gate for each case, because its promises are spent after one save.
        Gate gate;
        for (long category : c.Selected) Fakes[category]->Selected = true;
        // Only the SMS page waits. Every case selects SMS, otherwise Started would never be set
        // and the wait below would hang.
        Fakes[kSMS]->Writer = gate.Job(kSMS, c.FirstFails);
        ASSERT_TRUE(View.SaveRecoveryFile(Target));
        // From here the save thread is inside the SMS job, so the stop surely falls during the
        // first category and not before it.
        gate.Started.get_future().wait();
        View.StopRecoveryButton();
        EXPECT_FALSE(View.SaveState().StopEnabled);
        if (c.CloseToo) View.CloseSaveFileInfoWindow();
        // A repeated stop, in one pair of cases after the window was closed, must not lead to a
        // second message.
        View.StopRecoveryButton();
        // Released only after the stops, so the save thread finds the stop already requested when
        // the SMS file is done.
        gate.Go.set_value();
        View.WaitForSave();
        for (int tick = 0; tick < 3; ++tick) View.UpdateProgress();  // the save's ticks after its end
        // Waiting again once the save has ended must return at once and add no message.
        View.WaitForSave();
        EXPECT_FALSE(View.IsSaving());
        EXPECT_EQ(TreeOf(Target), QStringList{"5.csv"});  // the first category is written whole
        EXPECT_EQ(ReadAll(Target + "/5.csv"), "h\nrow\n");

        ASSERT_EQ(Messages().size(), 1u);
        const SalvaneMessage m = Messages()[0];
        EXPECT_EQ(m.kind, c.Kind);
        if (c.Kind == SalvaneMessage::Open) {
            EXPECT_EQ(m.Text, c.Text);
            EXPECT_EQ(m.Button1, NSLanguageText::TitleText("open"));
            EXPECT_EQ(m.Button2, NSLanguageText::TitleText("cancel"));
            EXPECT_EQ(m.Path, Target);
        } else {
            // The failure is named with its category and the count 1, from the single Fail call in
            // the Gate's job.
            EXPECT_TRUE(
                m.Text.contains(FormatText(NSLanguageText::TitleText("SalvaneFailedCount"), CategoryName(kSMS), 1)))
                << m.Text.toStdString();
            EXPECT_TRUE(m.Text.contains(c.Text)) << m.Text.toStdString();
            EXPECT_TRUE(m.Text.contains(Target)) << m.Text.toStdString();
            EXPECT_EQ(m.Button2, NSLanguageText::TitleText("ok"));
        }
        // Clears the selection so that it cannot leak into the next case: a contacts page still
        // selected would turn the SMS-only case into a save cut short.
        for (long category : c.Selected) Fakes[category]->Selected = false;
        // The writer points to this iteration's Gate, which is about to be destroyed.
        Fakes[kSMS]->Writer = nullptr;
    }
}

TEST_F(SaveResults, AClosedSaveWindowStaysClosedUntilTheStoppedSaveEnds)
{
    Scan({kSMS, kContact});
    Gate gate;
    for (long c : {kSMS, kContact}) Fakes[c]->Selected = true;
    Fakes[kSMS]->Writer = gate.Job(kSMS);
    ASSERT_TRUE(View.SaveRecoveryFile(Target));
    EXPECT_TRUE(View.SaveState().WindowShown);
    gate.Started.get_future().wait();

    // Created after the save has started, so the changes reported by the start are not counted.
    QSignalSpy saveLook(&View, &NSSalvaneView::SaveLookChanged);
    View.CloseSaveFileInfoWindow();
    // Closing hides the window and disables the stop, yet both are reported by one signal.
    EXPECT_EQ(saveLook.count(), 1);
    EXPECT_FALSE(View.SaveState().WindowShown);
    EXPECT_FALSE(View.SaveState().StopEnabled) << "closing stops the save";
    View.CloseSaveFileInfoWindow();  // closed already: nothing more
    View.StopRecoveryButton();
    EXPECT_EQ(saveLook.count(), 1) << "the stop is reported once";
    for (int tick = 0; tick < 5; ++tick) {
        View.UpdateProgress();  // save ticks while the first category is written
        EXPECT_FALSE(View.SaveState().WindowShown) << tick;
    }
    EXPECT_TRUE(View.IsSaving());

    gate.Go.set_value();
    View.WaitForSave();
    EXPECT_EQ(TreeOf(Target), QStringList{"5.csv"});
    ASSERT_EQ(Messages().size(), 1u) << "the stop's end is reported once";
    // The stop came during SMS, so 1 of the 2 selected categories was written.
    EXPECT_EQ(Messages()[0].Text, FormatText(NSLanguageText::TitleText("SalvaneSaveStopped"), 1, 2, Target));

    // The next save shows its window again.
    Fakes[kSMS]->Writer = nullptr;
    ASSERT_TRUE(View.SaveRecoveryFile(Target));
    EXPECT_TRUE(View.SaveState().WindowShown);
    View.WaitForSave();
    // The window also goes away when a save ends by itself, without being closed.
    EXPECT_FALSE(View.SaveState().WindowShown);
}

TEST_F(SaveResults, ControlsThatWouldChangeTheSaveAreRefusedWhileItRuns)
{
    RecordingHome home;
    View.setDelegate(&home);
    Scan({kSMS, kContact});
    Gate gate;
    Fakes[kSMS]->Selected = true;
    Fakes[kSMS]->Writer = gate.Job(kSMS);
    // Created after the scan, so what it counts comes from the save.
    QSignalSpy look(&View, &NSSalvaneView::LookChanged);
    ASSERT_TRUE(View.SaveRecoveryFile(Target));
    EXPECT_GE(look.count(), 1);  // the widget disables its controls
    gate.Started.get_future().wait();

    View.BackHome();
    View.AllSelectDeviceNameEvent(true);
    View.AllSelectEvent(kContact);
    View.RemoveSelectEvent(kSMS);
    EXPECT_FALSE(View.SalvnaeAllDataEvent());
    EXPECT_FALSE(View.SaveRecoveryFile(Target));
    EXPECT_EQ(home.Calls, 0);
    // The refused way home must not stop the scan control either.
    EXPECT_EQ(Control.Stops, 0);
    // Two categories were scanned and the list has one row more than that; the refused calls leave
    // it as it was.
    EXPECT_EQ(View.TypeList().rowCount(), 3);
    EXPECT_FALSE(Fakes[kContact]->Selected);
    EXPECT_TRUE(Fakes[kSMS]->Selected);
    EXPECT_TRUE(View.IsSaving());

    gate.Go.set_value();
    View.WaitForSave();
    EXPECT_FALSE(View.IsSaving());
    View.BackHome();
    // The same call gets through once the save is over, which shows that the delegate was
    // connected and the earlier 0 was a real refusal.
    EXPECT_EQ(home.Calls, 1);
}

TEST_F(SaveResults, FailuresAreNamedByCategoryInTheEndMessage)
{
    // The SMS page writes into a folder of its own; the contacts page into the chosen folder.
    auto smsWriter = [](const QString& folder) {
        SaveTarget target(folder);
        const QString dir = target.UseFolder(target.Root(), NSLanguageText::SavePCData("SMS"));
        // An empty name means that the folder could not be had. No file is tried then, so the
        // result carries one failure and not two.
        if (!dir.isEmpty()) {
            CsvFile csv(target, dir, "12345", "h");
            // Closed before the result is taken, so that an error in the last write is still part
            // of it.
            csv.Close();
        }
        return target.TakeResult();
    };
    struct Case {
        const char* Name;
        std::function<void(const QString& target)> Prepare;
        bool Unprivileged;  // the save thread reaches files as an ordinary user
        bool BigContacts;   // the contacts file is larger than the disk has room for
        std::vector<long> Failed;
    };
    const Case cases[] = {
        {"file where the SMS folder should be",
         [](const QString& t) {
             QFile f(t + "/" + NSLanguageText::SavePCData("SMS"));
             // ASSERT_TRUE returns from the function it stands in, so it works only in one
             // returning void; here it leaves just the lambda.
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         false,
         false,
         {kSMS}},
        {"read-only target folder",
         [](const QString& t) {
             // QTemporaryDir gives access to its owner only. Others get the right to pass through
             // it, so that the unprivileged writer reaches the target and fails there, on the
             // missing write permission.
             QFile::setPermissions(QFileInfo(t).path(),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther);
             QFile::setPermissions(t, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
         },
         true,
         false,
         {kSMS, kContact}},
        {"full disk", [](const QString&) {}, false, true, {kContact}},
    };
    for (const Case& c : cases) {
        Spy.clear();
        // Each case gets a directory of its own, as the preparations leave a blocking file or
        // changed permissions behind.
        QTemporaryDir dir;
        const QString target = dir.filePath("target");
        QDir().mkdir(target);
        c.Prepare(target);
        Scan({kSMS, kContact});
        Fakes[kSMS]->Selected = true;
        Fakes[kContact]->Selected = true;
        const bool unprivileged = c.Unprivileged;
        const bool big = c.BigContacts;
        Fakes[kSMS]->Writer = [smsWriter, unprivileged](const QString& folder) {
            // Created inside the writer, so the change applies on the save thread and ends with
            // the writing. Root would ignore the permission bits and the read-only case would not
            // fail.
            UnprivilegedFiles as(unprivileged);
            return smsWriter(folder);
        };
        Fakes[kContact]->Writer = [unprivileged, big](const QString& folder) {
            UnprivilegedFiles as(unprivileged);
            SaveTarget target(folder);
            CsvFile csv(target, target.Root(), "Contacts", "h");
            // 20000 rows of 100 characters are over 2,000,000 bytes, far beyond the limit of
            // 65536, while the small SMS file fits. Without big the loop body never runs.
            for (int i = 0; big && i < 20000; ++i) csv.WriteRow({QString(100, QLatin1Char('x'))});
            csv.Close();
            return target.TakeResult();
        };
        {
            // The limit stands for a full disk and lasts for this block only, so it is lifted
            // before the checks.
            FileSizeLimit limit(64 * 1024);
            ASSERT_TRUE(View.SaveRecoveryFile(target)) << c.Name;
            View.WaitForSave();
        }
        // Restored before the first assertion that could leave the test, so that the temporary
        // directory can be removed.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_EQ(Messages().size(), 1u) << c.Name;
        const SalvaneMessage m = Messages()[0];
        EXPECT_EQ(m.kind, SalvaneMessage::Error) << c.Name;
        EXPECT_NE(m.Text, FormatText(NSLanguageText::TitleText("SalvaneSavePath"), target)) << c.Name;
        for (long category : {kSMS, kContact}) {
            const QString named =
                FormatText(NSLanguageText::TitleText("SalvaneFailedCount"), CategoryName(category), 1);
            const bool failed = std::find(c.Failed.begin(), c.Failed.end(), category) != c.Failed.end();
            // Checked both ways: a failed category must be named and one that was saved must not.
            // On the full disk contacts are named and SMS is not.
            EXPECT_EQ(m.Text.contains(named), failed) << c.Name << " " << category << " " << m.Text.toStdString();
        }
        EXPECT_TRUE(m.Text.contains(target)) << c.Name;
    }
}

TEST_F(SaveResults, NothingIsSavedIntoTheBackupFolder)
{
    Control.BackUp = Dir.filePath("backup");
    QDir().mkpath(Control.BackUp + "/00");
    Scan({kSMS});
    Fakes[kSMS]->Selected = true;
    // The last path leads back to the backup folder itself, so a different spelling must not get
    // past the check.
    for (const QString& folder : {Control.BackUp, Control.BackUp + "/00", Control.BackUp + "/00/.."}) {
        Spy.clear();
        EXPECT_FALSE(View.SaveRecoveryFile(folder)) << folder.toStdString();
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].Text, NSLanguageText::TitleText("SaveInBackUpFolder"));
    }
    EXPECT_EQ(TreeOf(Control.BackUp), QStringList{"00"});
    // The same page and selection save elsewhere, so the refusals were due to the folder alone.
    EXPECT_TRUE(View.SaveRecoveryFile(Target));
    View.WaitForSave();
    EXPECT_EQ(TreeOf(Target), QStringList{"5.csv"});
}

}  // namespace
