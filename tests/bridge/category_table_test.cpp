// The desktop's category table and what is derived from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "CategoryTable.h"
#include "ScanFileDelegate.h"
#include "scan/ExhaustiveVisit.h"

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

// A visit over the deliveries compiles only with a case for every kind of records.
template <typename Visitor, typename Variant>
concept Visitable = requires(const Variant& v, Visitor visitor)
{
    ExhaustiveVisit(v, visitor);
};

// A case for every alternative but Missing, and no default.
template <typename Missing>
struct AllCasesBut {
    template <typename T>
    requires(!std::is_same_v<T, Missing>) void operator()(const T&) const {}
};

template <typename Variant, size_t... I>
constexpr bool EachMissingCaseIsRefused(std::index_sequence<I...>)
{
    return (!Visitable<AllCasesBut<std::variant_alternative_t<I, Variant>>, Variant> && ...);
}

static_assert(Visitable<AllCasesBut<void>, SalvaneDelivery>);
static_assert(
    EachMissingCaseIsRefused<SalvaneDelivery>(std::make_index_sequence<std::variant_size_v<SalvaneDelivery>>{}));
static_assert(Visitable<AllCasesBut<void>, ScanDelivery>);
static_assert(EachMissingCaseIsRefused<ScanDelivery>(std::make_index_sequence<std::variant_size_v<ScanDelivery>>{}));
// The same with cases written one by one: the end of the run has none.
static_assert(!Visitable<decltype(Overloaded{[](const SScanList<SCANTYPE_SAFARI>&) {}}), ScanDelivery>);
static_assert(Visitable<decltype(Overloaded{[](const SScanEnd&) {}, [](const SScanList<SCANTYPE_SMS>&) {}}),
                        std::variant<SScanEnd, SScanList<SCANTYPE_SMS>>>);
static_assert(
    !Visitable<decltype(Overloaded{[](const SScanEnd&) {}}), std::variant<SScanEnd, SScanList<SCANTYPE_SMS>>>);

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

// Whether a category's records are files (photos, videos, music, attachments).
template <size_t... I>
std::vector<bool> HoldsFiles(std::index_sequence<I...>)
{
    return {(std::is_same_v<RecordsOf<long(I)>, QList<NSDeletedFile>> ||
             std::is_same_v<RecordsOf<long(I)>, SalvaneAttachments>)...};
}

// The groups follow what the categories hold and where it comes from: the files of the phone's
// own apps go with photos and media, the other records of the phone's own apps with personal data,
// and whatever a chat app keeps, files included, with app data. Every category with a list row is
// in one group, listed by number.
TEST(CategoryTable, GroupsFollowWhatTheCategoriesHold)
{
    const std::vector<bool> files = HoldsFiles(std::make_index_sequence<size_t(kCategoryCount)>{});
    constexpr uint32_t kChatApps = SCANTYPE_WXCONTACT | SCANTYPE_WXCHAT | SCANTYPE_WXATTACHMENT;
    for (const CategoryInfo& c : Categories()) {
        SCOPED_TRACE(c.Category);
        const GroupInfo* group = GroupOf(c.Category);
        if (!c.NameKey) {
            EXPECT_EQ(group, nullptr);  // no list row: in no group
            continue;
        }
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->Head, c.Group);
        const bool app = (c.ScanBits & kChatApps) || c.ScanBits == 0;  // a chat app's, read or not
        const long expected = app ? kHeadApp : files[size_t(c.Category)] ? kHeadPhotoVideo : kHeadCommon;
        EXPECT_EQ(c.Group, expected);
        EXPECT_EQ(std::count(group->Categories.begin(), group->Categories.end(), c.Category), 1);
    }
    for (const GroupInfo& g : Groups()) {
        EXPECT_EQ(GroupOf(g.Head), &g);
        EXPECT_TRUE(std::is_sorted(g.Categories.begin(), g.Categories.end())) << g.NameKey;
        for (long c : g.Categories) EXPECT_EQ(CategoryInfoOf(c)->Group, g.Head) << c;
    }
    EXPECT_EQ(GroupOf(100), nullptr);
    EXPECT_EQ(GroupOf(-1), nullptr);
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
