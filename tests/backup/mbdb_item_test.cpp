/*
 * Checks how a CMBDBItem turns a backup domain and a relative path into a file ID and a device
 * path. The first test goes through the constructor, which fills both fields; the others call the
 * static GetFileID and GetDevicePath directly, so they need no object and share no state.
 */
#include "CMBDBItem.h"

#include <gtest/gtest.h>

namespace {

TEST(MbdbItem, ConstructorDerivesFileIdAndDevicePath)
{
    // Three different times reveal swapped arguments, and the negative one shows that times are
    // signed.
    CMBDBItem item("HomeDomain", "Library/SMS/sms.db", 1000, 1, 2, -3);
    EXPECT_EQ(item.Domain, "HomeDomain");
    EXPECT_EQ(item.RelativePath, "Library/SMS/sms.db");
    EXPECT_EQ(item.DevicePath, "/var/mobile/Library/SMS/sms.db");
    EXPECT_EQ(item.FileID, "3D0D7E5FB2CE288813306E4D4636395E047A3D28");
    EXPECT_EQ(item.Size, 1000);
    EXPECT_EQ(item.mtime, 1);
    EXPECT_EQ(item.atime, 2);
    EXPECT_EQ(item.ctime, -3);
}

TEST(MbdbItem, FileIdIsUpperCaseShaOfDomainDashPath)
{
    // With both parts empty the dash is still hashed, so this is the SHA-1 of "-" and not of an
    // empty message.
    EXPECT_EQ(CMBDBItem::GetFileID("", ""), "3BC15C8AAE3E4124DD409035F32EA2FD6835EFC9");
    EXPECT_EQ(CMBDBItem::GetFileID("AppDomain-com.tencent.xin", "Documents/x"),
              "6CAB091ADBEBBF6D14664E39A8E87D23C34813F1");
    // letter case of the path counts
    EXPECT_NE(CMBDBItem::GetFileID("HomeDomain", "Library/SMS/sms.db"),
              CMBDBItem::GetFileID("HomeDomain", "Library/SMS/SMS.db"));
}

TEST(MbdbItem, DevicePathTable)
{
    // Domains match whole and by letter case, and an unknown one gives an empty path. After
    // "AppDomain-" or "AppDomainGroup-" the rest becomes the folder name, even when empty. The
    // relative path is appended unchanged, so "/x" leads to a double slash.
    const struct {
        const char* Domain;
        const char* Path;
        const char* Expected;
    } cases[] = {
        {"WirelessDomain", "Library/CallHistory/call_history.db", "/var/wireless/Library/CallHistory/call_history.db"},
        {"ManagedPreferencesDomain", "a", "/var/Managed Preferences/a"},
        {"MediaDomain", "Media/DCIM/1.JPG", "/var/mobile/Media/DCIM/1.JPG"},
        {"SystemPreferencesDomain", "a", "/var/preferences/a"},
        {"CameraRollDomain", "Media/DCIM/2.JPG", "/var/mobile/Media/DCIM/2.JPG"},
        {"RootDomain", "a", "/var/root/a"},
        {"MobileDeviceDomain", "a", "/var/MobileDevice/a"},
        {"KeychainDomain", "a", "/var/Keychains/a"},
        {"HomeDomain", "Library/SMS/sms.db", "/var/mobile/Library/SMS/sms.db"},
        {"DatabaseDomain", "a", "/var/db/a"},
        {"AppDomain-com.tencent.xin", "Documents/MM.sqlite",
         "/var/mobile/Applications/com.tencent.xin/Documents/MM.sqlite"},
        {"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite",
         "/var/mobile/Applications/group.com.apple.notes/NoteStore.sqlite"},
        {"AppDomain-", "x", "/var/mobile/Applications//x"},
        {"HomeDomain", "", "/var/mobile/"},
        {"HomeDomain", "/x", "/var/mobile//x"},
        {"AppDomainPlugin-com.example.ext", "x", ""},
        {"homedomain", "x", ""},
        {"HomeDomain ", "x", ""},
        {"HomeDomainX", "x", ""},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMBDBItem::GetDevicePath(c.Domain, c.Path), c.Expected) << c.Domain << " " << c.Path;
}

}  // namespace
