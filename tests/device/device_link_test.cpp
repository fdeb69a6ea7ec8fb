// The device page without widgets: the cable animation, the two tabs as devices come and go, and
// the start handed on with the device shown.

#include <gtest/gtest.h>

#include <vector>

#include "DeviceFakes.h"
#include "DeviceLinkLogic.h"

using namespace devtest;

namespace {

// Entry i of both vectors comes from the same call, so a test can check that a device and its
// selection were handed on together.
struct StartRecorder final : NSDeviceLinkViewDelegate {
    void DeviceBackUpStartEvent(const DeviceInfoPtr& device, const CategorySelection& selection) override
    {
        Devices.push_back(device);
        Selections.push_back(selection);
    }
    std::vector<DeviceInfoPtr> Devices;
    std::vector<CategorySelection> Selections;
};

// The UDID and the handle are both derived from the name, so "A" and "B" are two different devices
// and one name gives matching values.
DeviceInfoPtr Device(const QString& name)
{
    auto d = std::make_shared<DeviceInfo>();
    d->SaveDeviceInfo(name, "UDID-" + name, "SN", "iPhone10,1", DeviceHandle{"UDID-" + name}, "14.1");
    return d;
}

}  // namespace

TEST(DeviceLink, AnimationCyclesItsFourFrames)
{
    DeviceLinkLogic page;
    // The starting frame is recorded before any step, so nine steps give ten entries: 1 to 4
    // twice, then 1 and 2.
    std::vector<int> shown{page.Animation()};
    for (int i = 0; i < 9; ++i) {
        page.AnimationPlay();
        shown.push_back(page.Animation());
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2}));
    EXPECT_TRUE(page.AnimationRunning());
    EXPECT_EQ(DeviceLinkLogic::kAnimationMs, 300);
}

TEST(DeviceLink, TimerStepsTheAnimationWhileWaiting)
{
    DeviceLinkLogic page;
    int steps = 0;
    QObject::connect(&page, &DeviceLinkLogic::changed, [&] { ++steps; });
    // Two steps of 300 ms take about 600 ms, so the 3000 ms limit leaves room for a slow machine.
    ASSERT_TRUE(WaitFor([&] { return steps >= 2; }, 3000));
    page.SetDeviceInfo(Device("A"));
    EXPECT_FALSE(page.AnimationRunning()) << "nothing to animate on the connected tab";
    // The wait moved the animation past frame 1; losing the device must restart it there and not
    // resume where it stopped.
    page.RemoveDevice();
    EXPECT_TRUE(page.AnimationRunning());
    EXPECT_EQ(page.Animation(), 1);
}

TEST(DeviceLink, TabsFollowDevicesAndTheStartCarriesTheDeviceShown)
{
    DeviceLinkLogic page;
    StartRecorder starts;
    // The braces clear the other entries, so the later comparison also shows that no other
    // category was switched on.
    CategorySelection selection{};
    selection[6] = true;

    page.BackUpStartEvent(selection);  // no delegate, no device: nothing
    page.setDelegate(&starts);
    page.BackUpStartEvent(selection);  // no device: nothing
    EXPECT_TRUE(starts.Devices.empty());
    EXPECT_EQ(page.tab(), DeviceLinkLogic::Waiting);

    const DeviceInfoPtr a = Device("A"), b = Device("B");
    page.SetDeviceInfo(a);
    EXPECT_EQ(page.tab(), DeviceLinkLogic::Connected);
    page.SetDeviceInfo(b);  // a second device replaces the first
    EXPECT_EQ(page.device(), b);
    page.BackUpStartEvent(selection);
    ASSERT_EQ(starts.Devices.size(), 1u);
    // This compares pointers: the delegate must get the very record the page shows, not an equal
    // copy.
    EXPECT_EQ(starts.Devices[0], b);
    EXPECT_EQ(starts.Selections[0], selection);
    EXPECT_EQ(page.tab(), DeviceLinkLogic::Connected) << "the page stays on its device";

    page.RemoveDevice();
    EXPECT_EQ(page.tab(), DeviceLinkLogic::Waiting);
    EXPECT_EQ(page.device(), nullptr);
    // A null device counts as no device and must not open the connected tab.
    page.SetDeviceInfo(nullptr);
    EXPECT_EQ(page.tab(), DeviceLinkLogic::Waiting);
}
