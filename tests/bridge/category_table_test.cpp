// The desktop's category table and what is derived from it.

#include <gtest/gtest.h>

#include <vector>

#include "CategoryTable.h"
#include "ScanFileDelegate.h"

namespace {

using namespace salvane;

// A category handed records of another kind does not compile.
template <long Category, typename Records>
concept Deliverable = requires(ScanFileDelegate& d, const Records& r)
{
    d.Deliver<Category>(r);
};

static_assert(Deliverable<kMemo, QList<NSRemindersData>>);  // notes: NSRemindersData
static_assert(!Deliverable<kMemo, QList<NSMemoData>>);      // ... not the reminders' kind
static_assert(Deliverable<kWXAttachment, SalvaneAttachments>);
static_assert(!Deliverable<kPhoto, SalvaneAttachments>);
static_assert(std::is_same_v<RecordsOf<kWXAddressBook>, std::optional<NSWXAddressBook>>);
static_assert(std::is_void_v<RecordsOf<kWhatsAppChat>> && std::is_void_v<RecordsOf<kStatus>>);

TEST(CategoryTable, EachScanTypeHasTheCategoryOfItsRow)
{
    struct Case {
        EScanType Type;
        long Category;
    };
    const Case cases[] = {
        {SCANTYPE_PHOTO, kPhoto},
        {SCANTYPE_VIDEO, kVideo},
        {SCANTYPE_SMSATTACHMENT, kSMSAttachment},
        {SCANTYPE_NOTEATTACHMENT, kMemoAttachment},
        {SCANTYPE_AUDIO, kMusic},
        {SCANTYPE_SMS, kSMS},
        {SCANTYPE_CALL, kCallLog},
        {SCANTYPE_CONTACT, kContact},
        {SCANTYPE_SAFARI, kBookmarks},
        {SCANTYPE_REMINDER, kReminders},
        {SCANTYPE_NOTE, kMemo},
        {SCANTYPE_CALENDAR, kCalendar},
        {SCANTYPE_WXCONTACT, kWXAddressBook},
        {SCANTYPE_WXCHAT, kWXChat},
        {SCANTYPE_WXATTACHMENT, kWXAttachment},
        {SCANTYPE_NONE, -1},
        {static_cast<EScanType>(0x8000), -1},
        {static_cast<EScanType>(SCANTYPE_SMS | SCANTYPE_CALL), -1},
    };
    uint32_t all = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        EXPECT_EQ(CategoryOfScanType(c.Type), c.Category);
        if (c.Category >= 0) {
            EXPECT_EQ(CategoryInfoOf(c.Category)->ScanBits, uint32_t(c.Type));
            all |= c.Type;
        }
    }
    EXPECT_EQ(all, SCANTYPE_ALL);
    for (long c : {kWhatsAppChat, kWhatsAppAttachment, kStatus}) EXPECT_EQ(CategoryInfoOf(c)->ScanBits, 0u) << c;
}

TEST(CategoryTable, GroupsHoldTheirRowsInListOrder)
{
    const std::vector<std::vector<long>> expected = {
        {kSMS, kCallLog, kContact, kBookmarks, kReminders, kMemo, kCalendar},
        {kPhoto, kVideo, kSMSAttachment, kMemoAttachment, kMusic},
        {kWXAddressBook, kWXChat, kWXAttachment, kWhatsAppChat, kWhatsAppAttachment},
    };
    ASSERT_EQ(Groups().size(), expected.size());
    for (size_t g = 0; g < expected.size(); ++g) {
        const std::vector<long> got(Groups()[g].Categories.begin(), Groups()[g].Categories.end());
        EXPECT_EQ(got, expected[g]) << Groups()[g].NameKey;
        for (long c : got) EXPECT_EQ(GroupOf(c), &Groups()[g]) << c;
        EXPECT_EQ(GroupOf(Groups()[g].Head), &Groups()[g]);
    }
    EXPECT_EQ(GroupOf(kStatus), nullptr);
    EXPECT_EQ(GroupOf(100), nullptr);
}

TEST(CategoryTable, OfferedByEdition)
{
    // Editions: 0 English, 1 Simplified Chinese, 2 Traditional Chinese.
    for (long c = -1; c <= kCategoryCount; ++c) {
        for (qint64 edition : {0, 1, 2}) {
            const bool expected =
                (c >= 0 && c <= kCalendar) || (c >= kWXAddressBook && c <= kWXAttachment && edition != 0);
            EXPECT_EQ(IsOffered(edition, c), expected) << c << " edition " << edition;
        }
    }
}

}  // namespace
