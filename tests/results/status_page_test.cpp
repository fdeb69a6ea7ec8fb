// The scan status page: the model names of product types, the device values, and the scanning
// and completed looks.

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

#include "AppImages.h"
#include "NSLanguageText.h"
#include "NSSalvaneNull.h"

namespace {

// Product types are looked up exactly, so a trailing blank is enough to miss: "iPhone9,2" gives
// "iPhone 7 Plus", but "iPhone9,2 " comes back with its blank. Two types may share one name, as
// iPhone8,4 and iPhone8,3 do, so a name can't be turned back into its type.
TEST(StatusPage, ModelNamesOfProductTypes)
{
    struct Case {
        const char* ProductType;
        const char* Name;
    };
    const Case cases[] = {
        {"iPhone9,2", "iPhone 7 Plus"},
        {"iPhone8,4", "iPhone ES"},
        {"iPhone8,3", "iPhone ES"},
        {"x86_64", "Simulator"},
        {"i386", "Simulator"},
        {"iPhone3,2", "Verizon iPhone 4"},
        {"iPad2,4", "iPad 2 (32nm)"},
        {"iPad4,9", "iPad mini 3"},
        {"iPad5,2", "iPad mini 4"},
        {"iPod7,1", "iPod Touch 6G"},
        {"iPhone5,4", "iPhone 5C"},
        {"iPad1,1", "iPad"},
        {"iPhone14,2", "iPhone 13 Pro"},
        {"iPhone17,5", "iPhone 16e"},
        // Not in the table, or in other letter case: shown as they are.
        {"iphone9,2", "iphone9,2"},
        {"IPHONE9,2", "IPHONE9,2"},
        {"iPhone99,1", "iPhone99,1"},
        {"iPhone9,2 ", "iPhone9,2 "},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceModelName(QString::fromLatin1(c.ProductType)), QString::fromLatin1(c.Name)) << c.ProductType;
    }
}

// One page goes through all its states in turn: no device yet, scanning, completed, scanning
// again. The steps build on each other and can't be reordered.
TEST(StatusPage, ValuesAndLooksOfAScan)
{
    NSSalvaneNull page;
    const QString unknown = NSLanguageText::TitleText("Unknown");
    EXPECT_EQ(page.ProductText(), unknown);
    EXPECT_EQ(page.DeviceNameText(), unknown);
    EXPECT_EQ(page.SysVersionText(), unknown);
    EXPECT_EQ(page.SerialNumberText(), unknown);

    // The view has no parent, so the test owns it. It is declared after the page and is therefore
    // destroyed before it.
    std::unique_ptr<QWidget> view(page.CreateView(nullptr));
    // Qt reports a child as visible only when its parents are shown too, so without this call the
    // isVisible checks for true would fail.
    view->show();
    // Labels are found by object name, which makes those names part of what the test fixes.
    // findChild gives null for an unknown name, hence the ASSERT before the first use.
    auto label = [&](const char* name) { return view->findChild<QLabel*>(QLatin1String(name)); };
    ASSERT_NE(label("TextProductType"), nullptr);
    EXPECT_EQ(label("TextProductType")->text(), unknown);

    // A local backup without a version.
    page.SetDeviceInfo(QStringLiteral("Anna's iPhone"), QStringLiteral("iPhone9,2"), QString(), QStringLiteral("F17X"));
    EXPECT_EQ(page.ProductText(), "iPhone 7 Plus");
    // A version given as empty stays empty: "Unknown" stands only until SetDeviceInfo is called.
    EXPECT_EQ(page.SysVersionText(), "");
    EXPECT_FALSE(page.isScanComplete());
    EXPECT_EQ(page.TitleImage(), "default_title.png");
    EXPECT_EQ(label("TitleImage")->pixmap().toImage(), AppPixmap(u"default_title.png").toImage());
    EXPECT_EQ(label("TextDeviceName")->text(), "Anna's iPhone");
    EXPECT_EQ(label("TextSysVersion")->text(), "");
    EXPECT_TRUE(label("operationText")->isVisible());
    EXPECT_TRUE(label("connectionText")->isVisible());
    EXPECT_FALSE(label("completeScanText")->isVisible());

    page.ScanEndText();
    EXPECT_TRUE(page.isScanComplete());
    EXPECT_EQ(page.TitleImage(), "default_title2.png");
    EXPECT_EQ(label("TitleImage")->pixmap().toImage(), AppPixmap(u"default_title2.png").toImage());
    // Without this check the two picture comparisons would also pass if both names loaded the same
    // image.
    EXPECT_NE(AppPixmap(u"default_title.png").toImage(), AppPixmap(u"default_title2.png").toImage());
    EXPECT_FALSE(label("operationText")->isVisible());
    EXPECT_FALSE(label("connectionText")->isVisible());
    EXPECT_TRUE(label("completeScanText")->isVisible());

    // The next scan returns to the scanning look.
    page.SetDeviceInfo(QStringLiteral("iPad"), QStringLiteral("iPad4,1"), QStringLiteral("9.3"), QString());
    // SetDeviceInfo alone ends the completed state; no separate reset is called.
    EXPECT_FALSE(page.isScanComplete());
    EXPECT_EQ(label("TextProductType")->text(), "iPad Air");
    EXPECT_TRUE(label("operationText")->isVisible());
}

TEST(StatusPage, ALocalBackupIsScannedWithoutANoteAboutTheDevice)
{
    NSSalvaneNull page;
    std::unique_ptr<QWidget> view(page.CreateView(nullptr));
    view->show();
    auto* note = view->findChild<QLabel*>(QStringLiteral("connectionText"));
    ASSERT_NE(note, nullptr);
    // The false case comes again after the true one to show that the local note doesn't stick:
    // each SetDeviceInfo call sets the note anew.
    const struct {
        bool Local;
        const char* Key;
    } cases[] = {{false, "ConnectionText"}, {true, "LocalBackUpScanText"}, {false, "ConnectionText"}};
    for (const auto& c : cases) {
        page.SetDeviceInfo(QStringLiteral("Anna's iPhone"), QStringLiteral("iPhone9,2"), QStringLiteral("10.3"),
                           QStringLiteral("F17X"), c.Local);
        EXPECT_EQ(page.ScanNoteText(), NSLanguageText::TitleText(c.Key)) << c.Local;
        EXPECT_EQ(note->text(), NSLanguageText::TitleText(c.Key)) << c.Local;
        EXPECT_TRUE(note->isVisible());
        if (c.Local) {
            EXPECT_FALSE(note->text().contains("device", Qt::CaseInsensitive)) << note->text().toStdString();
        }
    }
}

}  // namespace
