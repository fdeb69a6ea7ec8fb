// The device watch: arrivals and departures through a fake device layer, the two attachment
// slots of a record, the session's failing steps, and events that are ignored.

#include <gtest/gtest.h>

#include "DeviceFakes.h"

using namespace devtest;

namespace {

DeviceValues Values(const QString& udid, const QString& serial = "SN1", const QString& product = "iPhone10,1")
{
    DeviceValues v;
    v.DeviceName = "Phone " + udid;
    v.SerialNumber = serial;
    v.UniqueDeviceID = udid;
    v.ProductType = product;
    v.ProductVersion = "12.4";
    return v;
}

struct Watch {
    FakeDeviceLayer* Layer = nullptr;
    std::unique_ptr<DeviceManage> Manage;
    RecordingDeviceDelegate Delegate;

    Watch()
    {
        auto layer = std::make_unique<FakeDeviceLayer>();
        Layer = layer.get();
        DeviceManage::Setup setup;
        setup.Layer = std::move(layer);
        Manage = std::make_unique<DeviceManage>(std::move(setup));
        Manage->setDelegate(&Delegate);
    }

    // Sends the event from another thread, then lets the main thread handle what was posted.
    void Send(DeviceEventKind kind, const QString& udid)
    {
        Layer->Emit(kind, udid);
        QCoreApplication::sendPostedEvents();
    }
};

const auto A = DeviceEventKind::Attached;
const auto D = DeviceEventKind::Detached;
const auto P = DeviceEventKind::Paired;

struct Step {
    DeviceEventKind Kind;
    const char* Udid;
};

struct WatchCase {
    const char* Name;
    std::vector<Step> Steps;
    const char* Calls;  // what reached the delegate: +n arrival of record n, -n departure, -0 none
    size_t Records;     // records left in the list
};

// Handles h1 and h2 are two attachments of one device (same UDID, serial and model); "a" and "b"
// are two devices; "e" gives no values; "u" is not trusted yet (its paired event comes later).
void Prepare(FakeDeviceLayer& layer)
{
    layer.SetDevice("h1", {ConnectStep::None, Values("UDID-H")});
    layer.SetDevice("h2", {ConnectStep::None, Values("UDID-H")});
    layer.SetDevice("a", {ConnectStep::None, Values("UDID-A")});
    layer.SetDevice("b", {ConnectStep::None, Values("UDID-B", "SN2")});
    layer.SetDevice("e", {ConnectStep::None, DeviceValues()});
}

const WatchCase kWatchCases[] = {
    {"attach then detach", {{A, "a"}, {D, "a"}}, "+1 -1", 0},
    {"detach of an unknown device", {{D, "a"}}, "-0", 0},
    {"plugged in again after the departure: a new record", {{A, "a"}, {D, "a"}, {A, "a"}}, "+1 -1 +2", 1},
    {"reported three times: both slots filled, the third handle dropped",
     {{A, "a"}, {A, "a"}, {A, "a"}},
     "+1 +1 +1",
     1},
    {"one departure empties both slots that hold the handle", {{A, "a"}, {A, "a"}, {D, "a"}}, "+1 +1 -1", 0},
    {"slot 1 leaves first: record stays, then slot 2 leaves",
     {{A, "h1"}, {A, "h2"}, {D, "h1"}, {D, "h2"}},
     "+1 +1 -0 -1",
     0},
    {"slot 2 leaves first: nothing cleared; slot 1 leaves: record keeps slot 2",
     {{A, "h1"}, {A, "h2"}, {D, "h2"}, {D, "h1"}},
     "+1 +1 -0 -0",
     1},
    {"... and slot 2 then matches", {{A, "h1"}, {A, "h2"}, {D, "h2"}, {D, "h1"}, {D, "h2"}}, "+1 +1 -0 -0 -1", 0},
    {"two devices", {{A, "a"}, {A, "b"}, {D, "a"}}, "+1 +2 -1", 1},
    {"a device without values makes a new record each time", {{A, "e"}, {A, "e"}}, "+1 +2", 2},
    {"the paired event counts as an arrival", {{P, "a"}, {D, "a"}}, "+1 -1", 0},
    {"events without UDID are ignored", {{A, ""}, {D, ""}, {P, ""}}, "", 0},
    {"events with a UDID that is no UDID are ignored", {{A, "../x"}, {D, "a b"}}, "", 0},
};

}  // namespace

TEST(DeviceWatch, ScenarioTable)
{
    for (const WatchCase& c : kWatchCases) {
        SCOPED_TRACE(c.Name);
        LogCatcher log;
        Watch w;
        Prepare(*w.Layer);
        for (const Step& s : c.Steps) w.Send(s.Kind, s.Udid);
        EXPECT_EQ(w.Delegate.Joined(), c.Calls);
        EXPECT_EQ(w.Manage->getAllDeviceInfo().size(), c.Records);
    }
}

TEST(DeviceWatch, RecordHoldsTheValuesAndLogsArrivalAndDeparture)
{
    LogCatcher log;
    {
        Watch w;
        Prepare(*w.Layer);
        w.Send(A, "a");
        ASSERT_EQ(w.Manage->getAllDeviceInfo().size(), 1u);
        const DeviceInfoPtr info = w.Manage->getAllDeviceInfo()[0];
        EXPECT_EQ(info->getDeviceName(), "Phone UDID-A");
        EXPECT_EQ(info->getIdentifyNumber(), "UDID-A");
        EXPECT_EQ(info->getSerialNumber(), "SN1");
        EXPECT_EQ(info->getProductType(), "iPhone10,1");
        EXPECT_EQ(info->getSysVersion(), "12.4");
        EXPECT_TRUE(info->GetBackUpPath().isEmpty());
        EXPECT_EQ(info->getDeviceHandle().Udid, "a");
        EXPECT_TRUE(log.Has("添加设备"));
        EXPECT_TRUE(log.Has("设备id:UDID-A"));
        // The product version is the system's version; the serial number is no version.
        EXPECT_TRUE(log.Has("产品版本:12.4"));
        EXPECT_FALSE(log.Has("SN1"));
        EXPECT_TRUE(log.Has("产品类型:iPhone10,1"));
        EXPECT_FALSE(log.Has("移除设备"));
        w.Send(D, "a");
        // The delegate still holds the record: its departure block comes when the last holder
        // lets it go.
        EXPECT_FALSE(log.Has("移除设备"));
        w.Delegate.Seen.clear();
    }
    EXPECT_TRUE(log.Has("移除设备"));
    EXPECT_EQ(log.Count(QString(77, '=')), 4);
}

TEST(DeviceWatch, EachFailingStepLogsItsLineAndMakesNoRecord)
{
    const struct {
        ConnectStep Step;
        const char* Line;
    } cases[] = {
        {ConnectStep::Connect, "AMDeviceConnect创建失败！"},
        {ConnectStep::IsPaired, "AMDeviceIsPaired创建失败！"},
        {ConnectStep::ValidatePairing, "AMDeviceValidatePairing创建失败！"},
        {ConnectStep::StartSession, "AMDeviceStartSession创建失败！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        LogCatcher log;
        Watch w;
        w.Layer->SetDevice("a", {c.Step, Values("UDID-A")});
        w.Send(A, "a");
        EXPECT_EQ(log.Count(c.Line), 1);
        EXPECT_FALSE(log.Has("添加设备"));
        EXPECT_TRUE(w.Manage->getAllDeviceInfo().empty());
        w.Send(D, "a");
        EXPECT_EQ(w.Delegate.Joined(), "-0");
        // Trusted later: the paired event brings it in.
        w.Layer->SetDevice("a", {ConnectStep::None, Values("UDID-A")});
        w.Send(P, "a");
        EXPECT_EQ(w.Delegate.Joined(), "-0 +1");
    }
}

TEST(DeviceWatch, AnUnsafeUdidValueIsNotKept)
{
    LogCatcher log;
    Watch w;
    w.Layer->SetDevice("a", {ConnectStep::None, Values("../../etc")});
    w.Send(A, "a");
    ASSERT_EQ(w.Manage->getAllDeviceInfo().size(), 1u);
    EXPECT_EQ(w.Manage->getAllDeviceInfo()[0]->getIdentifyNumber(), "");
    EXPECT_TRUE(log.Has("设备UDID无效"));
}

TEST(DeviceWatch, EventsStopAtShutdownAndNoneArriveWithoutDelegate)
{
    LogCatcher log;
    Watch w;
    Prepare(*w.Layer);
    w.Manage->setDelegate(nullptr);
    w.Send(A, "a");
    EXPECT_EQ(w.Manage->getAllDeviceInfo().size(), 1u);  // still tracked
    w.Manage->Shutdown();
    EXPECT_EQ(w.Layer->Unsubscribes, 1);
    w.Layer->Emit(D, "a");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.Manage->getAllDeviceInfo().size(), 1u);
}

TEST(DeviceWatch, AFailedSubscriptionIsLoggedAndLeavesLocalWorkPossible)
{
    LogCatcher log;
    auto layer = std::make_unique<FakeDeviceLayer>();
    layer->bAccept = false;
    DeviceManage::Setup setup;
    setup.Layer = std::move(layer);
    DeviceManage manage(std::move(setup));
    EXPECT_EQ(log.Count("初始化MobileDvice库失败"), 1);
    EXPECT_EQ(manage.CreateDeviceConnection(), 5);
}
