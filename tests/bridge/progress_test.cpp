// The bridge's progress: reports become a percentage and the running category's text; the end of
// a scan reads 100 %; a total of 0 never divides; dispatch of codes without a category.

#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "TextKeys.h"
#include "scan/ScanParserRegistry.h"

using namespace bridgetest;

TEST(BridgeProgress, ReportsBecomeAPercentageAndTheCategoryText)
{
    const struct {
        EScanType Code;
        int Current, Total;
        int Percent;
        const char* Key;  // null: the text stays the previous one
    } cases[] = {
        {SCANTYPE_NOTE, 3, 8, 37, "PROGRESSTXT_NOTE"},
        {SCANTYPE_SMS, 1000, 1000, 100, "PROGRESSTXT_SMS"},
        {SCANTYPE_NONE, 5, 10, 50, "PROGRESSTXT_NOUSE"},
        {SCANTYPE_PHOTO, 1, 4, 25, nullptr},
        {SCANTYPE_CALL, 2, 3, 66, "PROGRESSTXT_CALL"},
        {SCANTYPE_CONTACT, 0, 0, 0, "PROGRESSTXT_CONTACT"},  // no total: 0 %, no division
        {SCANTYPE_SAFARI, 9, 3, 100, "PROGRESSTXT_SAFARI"},  // never above 100
        {SCANTYPE_REMINDER, -4, 10, 0, "PROGRESSTXT_REMINDER"},
        {SCANTYPE_CALENDAR, 1, 3, 33, "PROGRESSTXT_CALENDAR"},
        {SCANTYPE_WXCONTACT, 1, 2, 50, "PROGRESSTXT_WXCONTACT"},
        {SCANTYPE_WXCHAT, 999, 1000, 99, "PROGRESSTXT_WXCHAT"},
        {SCANTYPE_WXATTACHMENT, 7, 7, 100, nullptr},
    };
    BridgeRig rig;
    QString previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(ScanTypeName(c.Code));
        rig.Bridge.OnProgress(c.Code, 1, c.Current, c.Total, 0);
        const QString text = c.Key ? Title(c.Key) : previous;
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(rig.Page.GetCalls().back(), "Scanning " + std::to_string(c.Percent) + " 100 " + text.toStdString());
        previous = text;
    }
    EXPECT_EQ(rig.Page.ResultCalls(), std::vector<std::string>{});
}

// The text of each category comes from its row of the category table: a listed title key.
TEST(BridgeProgress, EveryCategoryRowNamesAListedTitleText)
{
    for (const SScanCategory& c : ScanCategories()) {
        SCOPED_TRACE(ScanTypeName(c.Type));
        bool listed = false;
        for (const TextKey& k : TextKeys())
            listed |= k.section == TextSection::Title && std::string_view(k.key) == c.ProgressTextKey;
        EXPECT_TRUE(listed);
        EXPECT_FALSE(Title(c.ProgressTextKey).isEmpty());
    }
}

TEST(BridgeProgress, CompleteReadsOneHundredWithItsText)
{
    BridgeRig rig;
    rig.Bridge.SetScanState(true);
    rig.Bridge.ScanComplete();
    EXPECT_EQ(rig.Page.GetCalls(), std::vector<std::string>{"Scanning 100 100 " + Title("ScanComplete").toStdString()});

    // A scan whose last report had no total still ends at 100 %; a new start reads 0 again.
    rig.Bridge.SetScanState(true);
    rig.Bridge.OnProgress(SCANTYPE_NOTE, 1, 0, 0, 0);
    EXPECT_EQ(rig.Bridge.ProgressPercent(), 0);
    rig.Bridge.ScanComplete();
    EXPECT_EQ(rig.Bridge.ProgressPercent(), 100);
    rig.Bridge.SetScanState(true);
    EXPECT_EQ(rig.Bridge.ProgressPercent(), 0);
    // The text stays from one scan to the next until a report replaces it.
    EXPECT_EQ(rig.Bridge.ProgressText(), Title("ScanComplete"));
}

TEST(BridgeProgress, TheEndReportPushesTheProgressOnceAndOtherCodesNothing)
{
    BridgeRig rig;
    rig.Bridge.SetScanState(true);
    rig.Bridge.OnProgress(SCANTYPE_NOTE, 1, 1, 4, 0);
    rig.Bridge.OnScanData(SScanEnd{});
    const std::string text = Title("PROGRESSTXT_NOTE").toStdString();
    EXPECT_EQ(rig.Page.GetCalls(), (std::vector<std::string>{"Scanning 25 100 " + text, "Scanning 25 100 " + text}));

    // A code that is not one category has no list to deliver: it cannot reach the bridge.
    static_assert(!DeliveringCategory<static_cast<EScanType>(0x8000)>);
    static_assert(!DeliveringCategory<SCANTYPE_NONE>);
    EXPECT_EQ(rig.Page.GetCalls().size(), 2u);
    EXPECT_TRUE(rig.Logs().empty());
}

TEST(BridgeProgress, EmptyListsAreHandedOverEmptyAndTheDatabaseCategoriesLog)
{
    BridgeRig rig;
    for (EScanType code :
         {SCANTYPE_SMS, SCANTYPE_CALL, SCANTYPE_CONTACT, SCANTYPE_SAFARI, SCANTYPE_REMINDER, SCANTYPE_NOTE,
          SCANTYPE_CALENDAR, SCANTYPE_PHOTO, SCANTYPE_VIDEO, SCANTYPE_AUDIO, SCANTYPE_SMSATTACHMENT,
          SCANTYPE_NOTEATTACHMENT, SCANTYPE_WXATTACHMENT, SCANTYPE_WXCONTACT, SCANTYPE_WXCHAT})
        rig.Bridge.OnScanData(EmptyDeliveryOf(code));
    EXPECT_EQ(
        rig.Page.GetCalls(),
        (std::vector<std::string>{"ScanSMS 0", "ScanCallLog 0", "ScanContact 0", "ScanBookmarks 0", "ScanReminders 0",
                                  "ScanMemo 0", "ScanCalendar 0", "ScanPhoto 0", "ScanVideo 0", "ScanMusic 0",
                                  "ScanSMSAttachment 0 0", "ScanMemoAttachment 0 0", "ScanWXAttachment 0 0",
                                  "ScanWXAddressBook -1",  // no contact at all: nothing, not an empty book
                                  "ScanWXChat 0"}));
    EXPECT_EQ(rig.Logs(), (std::vector<std::string>{"<短信>数据分析完成.........", "<通话记录>数据分析完成.........",
                                                    "<联系人>数据分析完成.........", "<书签>数据分析完成.........",
                                                    "<提醒事项>数据分析完成.........", "<备忘录>数据分析完成.........",
                                                    "<日历>数据分析完成........."}));
}

// The engine's count of the files a category lacks reaches the page of that category.
TEST(BridgeProgress, MissingFilesGoToThePageOfTheirCategory)
{
    BridgeRig rig;
    rig.Bridge.OnMissingFiles(SCANTYPE_PHOTO, 128);
    rig.Bridge.OnMissingFiles(SCANTYPE_AUDIO, 2);
    rig.Bridge.OnMissingFiles(SCANTYPE_WXATTACHMENT, 1);
    rig.Bridge.OnMissingFiles(SCANTYPE_NONE, 5);  // no category: nothing
    const std::string photo = std::to_string(salvane::kPhoto), music = std::to_string(salvane::kMusic),
                      wx = std::to_string(salvane::kWXAttachment);
    EXPECT_EQ(rig.Page.GetCalls(),
              (std::vector<std::string>{"FilesMissing " + photo + " 128", "FilesMissing " + music + " 2",
                                        "FilesMissing " + wx + " 1"}));
}

TEST(BridgeProgress, WithoutAResultsPageNothingIsSentAndNothingFails)
{
    DeviceScanManager bridge;
    std::vector<std::string> logs;
    bridge.SetLogSink([&](const QString& line) { logs.push_back(line.toStdString()); });
    CRecordList<SContact> contacts;
    Append(contacts)->Name = "Zhang";
    bridge.OnScanData(SScanList<SCANTYPE_CONTACT>{contacts.GetHead()});
    bridge.OnProgress(SCANTYPE_CONTACT, 1, 1, 2, 0);
    bridge.ScanComplete();
    EXPECT_EQ(logs, std::vector<std::string>{"<联系人>数据分析完成........."});

    FakeHost host;  // a host without a page
    bridge.SetHost(&host);
    bridge.OnScanData(SScanList<SCANTYPE_CONTACT>{contacts.GetHead()});
    EXPECT_EQ(logs.size(), 2u);
}

TEST(BridgeProgress, StopBeforeAnyScanOnlyClearsTheFlag)
{
    DeviceScanManager bridge;
    bridge.StopScan();
    EXPECT_FALSE(bridge.IsScanning());
    EXPECT_FALSE(bridge.IsRunning());
    EXPECT_FALSE(bridge.CanContinue());
    EXPECT_EQ(bridge.HeadImageUrlOf("anyone"), "");
    EXPECT_TRUE(bridge.WxOwnDataList()->empty());
}
