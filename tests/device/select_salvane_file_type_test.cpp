// The category selection without widgets: the offered categories and defaults per edition, the
// select-all box, the two refusals of a start, and the selection handed on as a value.

#include <gtest/gtest.h>

#include <string>

#include "SelectSalvaneFileType.h"

namespace {

std::string Texts(const CategorySelection& s)
{
    std::string out;
    for (bool on : s) out += on ? '1' : '0';
    return out;
}

}  // namespace

TEST(SelectSalvaneFileType, DefaultsPerEdition)
{
    const struct {
        qint64 Edition;
        const char* Selection;
    } cases[] = {
        {0, "11111111111100000"},  // English: no WeChat, no WhatsApp
        {1, "11111111111111100"},  // simplified Chinese
        {2, "11111111111111100"},  // traditional Chinese
        {7, "11111111111111100"},  // any other number offers what the Chinese editions offer
    };
    for (const auto& c : cases) {
        SelectSalvaneFileType types;
        EXPECT_EQ(Texts(types.Selection()), "00000000000000000") << "nothing before the first device";
        types.SetDeviceInfo("Phone", c.Edition);
        EXPECT_EQ(Texts(types.Selection()), c.Selection) << c.Edition;
        EXPECT_TRUE(types.AllSelected()) << c.Edition;
        EXPECT_FALSE(types.IsStarted());
        EXPECT_FALSE(types.BackButtonVisible());
        EXPECT_EQ(types.DeviceName(), "Phone");
        for (int i = 0; i < SelectSalvaneFileType::kCategories; ++i)
            EXPECT_EQ(types.Offered(i), c.Selection[i] == '1') << c.Edition << " category " << i;
    }
}

TEST(SelectSalvaneFileType, SelectAllFollowsTheOfferedBoxesOnly)
{
    for (qint64 edition : {0, 1}) {
        SelectSalvaneFileType types;
        types.SetDeviceInfo("Phone", edition);
        types.SetCategory(7, false);
        EXPECT_FALSE(types.AllSelected()) << edition;
        types.SetCategory(7, true);
        EXPECT_TRUE(types.AllSelected()) << "hidden WhatsApp (and English WeChat) entries do not count";

        types.AllSelect(false);
        EXPECT_EQ(Texts(types.Selection()), "00000000000000000");
        EXPECT_FALSE(types.AllSelected());
        types.AllSelect(true);
        EXPECT_EQ(Texts(types.Selection()), edition == 0 ? "11111111111100000" : "11111111111111100");

        // A box of a category that is not offered cannot turn its entry on.
        types.SetCategory(15, true);
        types.SetCategory(16, true);
        if (edition == 0) types.SetCategory(13, true);
        EXPECT_FALSE(types.Category(15));
        EXPECT_FALSE(types.Category(16));
        EXPECT_EQ(types.Category(13), edition != 0);
        types.SetCategory(-1, true);
        types.SetCategory(17, true);
        EXPECT_EQ(Texts(types.Selection()), edition == 0 ? "11111111111100000" : "11111111111111100");
    }
}

TEST(SelectSalvaneFileType, StartAndItsRefusals)
{
    bool scanRunning = false;
    SelectSalvaneFileType types([&] { return scanRunning; });
    types.SetDeviceInfo("Phone", 1);

    // The scan thread of a stopped scan still runs: refused, the choice stays as it was.
    scanRunning = true;
    EXPECT_EQ(types.Start(), SelectSalvaneFileType::StartAnswer::ScanStillStopping);
    EXPECT_FALSE(types.IsStarted());
    EXPECT_EQ(Texts(types.Selection()), "11111111111111100");
    scanRunning = false;

    // Nothing chosen: refused.
    types.AllSelect(false);
    EXPECT_EQ(types.CanStart(), SelectSalvaneFileType::StartAnswer::NothingChosen);
    EXPECT_EQ(types.Start(), SelectSalvaneFileType::StartAnswer::NothingChosen);
    EXPECT_FALSE(types.IsStarted());

    // Only the call history: started with that one entry.
    types.SetCategory(6, true);
    EXPECT_EQ(types.Start(), SelectSalvaneFileType::StartAnswer::Started);
    EXPECT_TRUE(types.IsStarted());
    const CategorySelection handed = types.Selection();
    EXPECT_EQ(Texts(handed), "00000010000000000");

    // A device arriving afterwards resets the panel, not the selection already handed on.
    types.SetBackButtonVisible(true);
    types.SetDeviceInfo("Other", 1);
    EXPECT_FALSE(types.IsStarted());
    EXPECT_FALSE(types.BackButtonVisible());
    EXPECT_EQ(Texts(types.Selection()), "11111111111111100");
    EXPECT_EQ(Texts(handed), "00000010000000000");
}
