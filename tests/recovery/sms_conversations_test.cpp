// Conversation building of the SMS category, and the row ids the handle carver infers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>

#include "CSMSHandel.h"
#include "SMSConversations.h"
#include "SmsFixtures.h"
#include "WorkTime.h"

using smstest::Describe;
using testing::ElementsAre;

namespace {

SSMSMessage Message(const std::string& phone, int handle, bool deleted, bool fromMe, const std::string& text,
                    int64_t date)
{
    SSMSMessage m;
    m.Phone = phone;
    m.HandleId = handle;
    m.Deleted = deleted;
    m.FromMe = fromMe;
    m.Text = text;
    m.Date = date;
    return m;
}

const char* Names(const char* phone)
{
    static const std::map<std::string, std::string> names = {{"111", "Ann"}, {"222", "Ben"}};
    auto it = names.find(phone);
    return it == names.end() ? nullptr : it->second.c_str();
}

// Delivery by walking the list for every message, as the rules are written: the reference that
// the indexed builder must match.
void DeliverByWalking(CRecordList<SSMSHead>& list, const SSMSMessage& m)
{
    SSMSHead* h = list.GetHead();
    while (h && !(h->Phone == m.Phone && h->HandleId == m.HandleId)) h = h->Next;
    if (!h) {
        h = new SSMSHead();
        h->HandleId = m.HandleId;
        h->Deleted = m.Deleted;
        h->Phone = m.Phone;
        if (const char* name = Names(m.Phone.c_str())) h->Name = name;
        if (h->Deleted) list.AddHead(h);
        else list.AddTail(h);
    }
    int p = 0;
    for (SSMSItem* q = h->Messages.GetHead(); q; q = q->Next) {
        if (q->FromMe == m.FromMe && q->Date == m.Date && q->Text == m.Text) return;
        if (m.Deleted ? (q->Deleted && q->Date > m.Date) : (q->Deleted || q->Date > m.Date)) ++p;
    }
    auto* item = new SSMSItem();
    item->Deleted = m.Deleted;
    item->FromMe = m.FromMe;
    item->Date = m.Date;
    item->Text = m.Text;
    h->Messages.InsertAt(item, p);
    if (m.Deleted) {
        h->Deleted = true;
        if (h->Prev && !h->Prev->Deleted) {
            list.RemoveAt(h, false);
            list.AddHead(h);
        }
    }
}

std::vector<std::string> Build(const std::vector<SSMSMessage>& messages)
{
    CRecordList<SSMSHead> list;
    {
        CSMSConversations builder(list, Names);
        for (const SSMSMessage& m : messages) builder.Deliver(m);
    }
    return Describe(list);
}

}  // namespace

TEST(SmsConversations, DeletedMessagesPullTheirConversationToTheHead)
{
    CRecordList<SSMSHead> list;
    CSMSConversations builder(list, Names);
    builder.Deliver(Message("111", 1, false, false, "a", 10));
    builder.Deliver(Message("222", 2, false, false, "b", 10));
    builder.Deliver(Message("333", 3, false, false, "c", 10));
    builder.Deliver(Message("333", 3, true, false, "c gone", 5));
    builder.Finish();
    EXPECT_THAT(Describe(list),
                ElementsAre("333||3|D: D<c gone@5 L<c@10", "111|Ann|1|L: L<a@10", "222|Ben|2|L: L<b@10"));
    // A's predecessor holds deleted messages: A stays behind it.
    builder.Deliver(Message("111", 1, true, true, "a gone", 6));
    builder.Finish();
    EXPECT_THAT(Describe(list),
                ElementsAre("333||3|D: D<c gone@5 L<c@10", "111|Ann|1|D: D>a gone@6 L<a@10", "222|Ben|2|L: L<b@10"));
    // A new partner with a deleted message comes first.
    builder.Deliver(Message("444", 4, true, false, "d gone", 7));
    builder.Finish();
    EXPECT_THAT(Describe(list), ElementsAre("444||4|D: D<d gone@7", "333||3|D: D<c gone@5 L<c@10",
                                            "111|Ann|1|D: D>a gone@6 L<a@10", "222|Ben|2|L: L<b@10"));
}

TEST(SmsConversations, MessagesAreDeletedFirstThenNewestFirstAndCopiesAreDropped)
{
    EXPECT_THAT(
        Build({Message("111", 1, false, false, "old", 1), Message("111", 1, false, true, "same date 1", 5),
               Message("111", 1, false, false, "same date 2", 5), Message("111", 1, true, false, "gone old", 2),
               Message("111", 1, true, false, "gone new", 9), Message("111", 1, false, false, "newest", 20)}),
        ElementsAre("111|Ann|1|D: D<gone new@9 D<gone old@2 L<newest@20 L<same date 2@5 L>same date 1@5 L<old@1"));
    // A deleted copy of a live message adds nothing and does not mark the conversation; the same
    // text in the other direction or at another date is another message.
    EXPECT_THAT(Build({Message("111", 1, false, false, "hi", 5), Message("222", 2, false, false, "yo", 5),
                       Message("222", 2, true, false, "yo", 5), Message("222", 2, true, true, "yo", 5),
                       Message("111", 1, true, false, "hi", 6)}),
                ElementsAre("222|Ben|2|D: D>yo@5 L<yo@5", "111|Ann|1|D: D<hi@6 L<hi@5"));
    // The same digits under two handle numbers are two conversations.
    EXPECT_THAT(Build({Message("111", 1, false, false, "x", 1), Message("111", 7, false, false, "y", 1)}),
                ElementsAre("111|Ann|1|L: L<x@1", "111|Ann|7|L: L<y@1"));
}

TEST(SmsConversations, MatchesDeliveringByWalkingTheList)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        std::vector<SSMSMessage> messages;
        // Every tenth round thousands of messages, most of them distinct: the builder's tables grow.
        const bool many = round % 10 == 9;
        const int n = many ? 3000 + static_cast<int>(rng() % 1000) : 1 + static_cast<int>(rng() % 120);
        for (int i = 0; i < n; ++i) {
            const int partner = static_cast<int>(rng() % 5);
            messages.push_back(Message(partner == 4 ? "" : std::to_string(111 * (partner + 1)), partner % 3,
                                       rng() % 3 == 0, rng() % 2 == 0, "t" + std::to_string(rng() % 4),
                                       static_cast<int64_t>(rng() % (many ? 600 : 6))));
        }
        CRecordList<SSMSHead> expected;
        for (const SSMSMessage& m : messages) DeliverByWalking(expected, m);
        // The builder in two runs: the second merges into what the first left.
        const size_t split = rng() % (messages.size() + 1);
        CRecordList<SSMSHead> list;
        {
            CSMSConversations first(list, Names);
            for (size_t i = 0; i < split; ++i) first.Deliver(messages[i]);
        }
        {
            // A third of the messages taken whole with their item made ahead, as carved ones come
            // (a copy dropped drops its item); a third given as the item alone with the partner,
            // as live ones come; the others copied.
            CSMSConversations second(list, Names);
            for (size_t i = split; i < messages.size(); ++i) {
                const SSMSMessage& m = messages[i];
                if (i % 3 == 0) {
                    second.Deliver(m);
                } else if (i % 3 == 1) {
                    SSMSMessage taken = m;
                    taken.Item.Made = std::make_unique<SSMSItem>();
                    second.Deliver(std::move(taken));
                } else {
                    auto item = std::make_unique<SSMSItem>();
                    item->Deleted = m.Deleted;
                    item->FromMe = m.FromMe;
                    item->Date = m.Date;
                    item->Text = m.Text;
                    second.Deliver(m.Phone, m.HandleId, std::move(item));
                }
            }
            second.Finish(1 + round % 4);  // the conversations sorted on up to four threads
        }
        ASSERT_EQ(Describe(expected), Describe(list)) << "round " << round;
    }
}

TEST(SmsConversations, ManyMessagesOfOnePartnerBuildInLinearithmicTime)
{
    std::vector<SSMSMessage> messages;
    for (int i = 0; i < 200000; ++i)
        messages.push_back(Message("111", 1, i % 10 == 0, i % 2 == 0, "message " + std::to_string(i), i % 5000));
    const work_time::Meter work;
    CRecordList<SSMSHead> list;
    {
        CSMSConversations builder(list, Names);
        for (const SSMSMessage& m : messages) builder.Deliver(m);
    }
    const double seconds = work.Seconds();
    ASSERT_EQ(1, list.Count);
    EXPECT_EQ(200000, list.GetHead()->Messages.Count);
    EXPECT_LT(seconds, work_time::Meter::Bound(10));  // walking the list for each message takes hours
}

// ---- row ids of free-block handles -----------------------------------------------------------

namespace {

constexpr int kGap = -1;       // ten bytes between two cells
constexpr int kBlocked = -2;   // an unknown cell that must not be named
constexpr int kNextPage = -3;  // the following cells lie on the next page

// Cells in ascending row-id order, laid out as a page fills: from its end downwards, back to back.
std::vector<CSMSHandel::SRowIdSlot> Slots(std::initializer_list<int> layout)
{
    std::vector<CSMSHandel::SRowIdSlot> slots;
    uint32_t page = 5, end = 4096;
    for (int v : layout) {
        if (v == kGap) {
            end -= 10;
            continue;
        }
        if (v == kNextPage) {
            ++page;
            end = 4096;
            continue;
        }
        CSMSHandel::SRowIdSlot s;
        s.RowId = v > 0 ? v : 0;
        s.Blocked = v == kBlocked;
        s.Page = page;
        s.End = end;
        s.Offset = end - 40;
        end = s.Offset;
        slots.push_back(s);
    }
    return slots;
}

std::vector<int32_t> Fill(std::initializer_list<int> layout, int64_t upperBound = 0,
                          std::unordered_set<int32_t> taken = {})
{
    std::vector<CSMSHandel::SRowIdSlot> slots = Slots(layout);
    CSMSHandel::FillRowIds(slots, upperBound, taken);
    std::vector<int32_t> ids;
    for (const auto& s : slots) ids.push_back(s.RowId);
    return ids;
}

}  // namespace

TEST(SmsHandleRowIds, OnlyAnUnambiguousGapNamesAFreeBlock)
{
    // Exactly as many free ids as unknown cells, back to back with their neighbours.
    EXPECT_THAT(Fill({1, 0, 3}), ElementsAre(1, 2, 3));
    EXPECT_THAT(Fill({1, 0, 0, 4}), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(Fill({0, 0, 3}), ElementsAre(1, 2, 3));     // ids start at 1
    EXPECT_THAT(Fill({2, 0, 0}, 5), ElementsAre(2, 3, 4));  // the table's last id was 4
    EXPECT_THAT(Fill({0, 0, 0}, 4), ElementsAre(1, 2, 3));
    EXPECT_THAT(Fill({1, 0, kNextPage, 3}), ElementsAre(1, 2, 3));  // a page boundary
    // Anything else leaves them unnamed.
    EXPECT_THAT(Fill({1, 0, 4}), ElementsAre(1, 0, 4));  // two ids for one cell
    EXPECT_THAT(Fill({0, 3}), ElementsAre(0, 3));
    EXPECT_THAT(Fill({2, 0, 0}), ElementsAre(2, 0, 0));  // no upper bound known
    EXPECT_THAT(Fill({2, 0}, 5), ElementsAre(2, 0));
    EXPECT_THAT(Fill({5, 0, 3}), ElementsAre(5, 0, 3));        // ids do not rise
    EXPECT_THAT(Fill({1, 0, kGap, 3}), ElementsAre(1, 0, 3));  // not back to back
    EXPECT_THAT(Fill({1, kGap, 0, 3}), ElementsAre(1, 0, 3));
    EXPECT_THAT(Fill({1, kBlocked, 3}), ElementsAre(1, 0, 3));
    EXPECT_THAT(Fill({1, 0, 3}, 0, {2}), ElementsAre(1, 0, 3));  // 2 is another row's
    EXPECT_THAT(Fill({0, 0, 7, 0, 0, 3, 0}), ElementsAre(0, 0, 7, 0, 0, 3, 0));
    // Runs are judged one by one.
    EXPECT_THAT(Fill({1, 0, 3, 0, 0, 5, 0, 7}), ElementsAre(1, 2, 3, 0, 0, 5, 6, 7));
}

// A live cell out of the appended order with a known neighbour shows that the page took a write
// into a freed room after that neighbour's: a later row of the same length may lie in the run's
// room, which is then not named. A carved cell there, or a live one in order, is no such sign.
TEST(SmsHandleRowIds, APageThatTookARowIntoAFreedRoomNamesNoRunBesideIt)
{
    struct SCase {
        uint32_t Page, Offset;  // the cell with id 7 (the run's cells, ids 1 to 3, lie at 3956..4076 of page 5)
        bool Live;
        int32_t Named;  // the id the unknown cell gets
    };
    for (const SCase& c : {SCase{5, 3900, true, 2},     // below them: appended after them
                           SCase{5, 4080, true, 0},     // above them with a later id: written into a freed room
                           SCase{5, 4080, false, 2},    // a carved cell there: no sign of where SQLite wrote
                           SCase{6, 4080, true, 2}}) {  // on another page
        std::vector<CSMSHandel::SRowIdSlot> slots = Slots({kGap, kGap, 1, 0, 3});
        CSMSHandel::SRowIdSlot other;
        other.RowId = 7;
        other.Page = c.Page;
        other.Offset = c.Offset;
        other.End = c.Offset + 10;
        other.Live = c.Live;
        slots.push_back(other);
        CSMSHandel::FillRowIds(slots, 0, {});
        EXPECT_EQ(c.Named, slots[1].RowId) << c.Page << " " << c.Offset << " " << c.Live;
    }
}

// A freed entry of the handle index keeps its row id behind the id and the service; a later entry
// that SQLite put at the end of the freed block may have taken the row id's last bytes, and then
// names no row id. So does one whose later entry was freed in turn (its first four bytes the block
// header: the next block's offset, here 0 or 1500, and the block's length), whatever that block
// holds behind its header: the later entry's row id type and id, or an older entry read whole.
TEST(SmsHandleRowIds, AFreedIndexEntryWhoseRowIdALaterEntryTookNamesNone)
{
    // A freed entry: the block header over its first 4 bytes, the row id's serial type (2), the id,
    // the service and the row id 960.
    const std::string freed =
        std::string("\x09\xb4\x00\x23\x02", 5) + "friend959@example.com" + "iMessage" + "\x03\xc0";
    // A whole entry (payload length, header 4, a text of 22 bytes, a text of 8, a 2-byte row id).
    const std::string whole =
        std::string("\x24\x04\x39\x1d\x02", 5) + "friend3155@example.com" + "iMessage" + "\x0c\x54";
    // That entry freed: the block header over its first 4 bytes.
    const std::string freedLater = std::string("\x00\x00\x00\x25", 4) + whole.substr(4);
    const std::string freedBeforeNext = std::string("\x05\xdc\x00\x25", 4) + whole.substr(4);
    // A block whose header lies over an older entry's last bytes, an entry read whole behind it.
    const std::string blockOverWhole = std::string("\x00\x00\x00\x7c", 4) + whole;
    // A freed entry (next block at 768, 355 bytes) whose header's first bytes, read with the row id
    // before them, would seem a block's header too (next at 960, 768 bytes, then a freed entry).
    const std::string blockAfter = std::string("\x03\x00\x01\x63\x01", 5) + "cafe@example.com" + "iMessage" + "\x07";
    struct SCase {
        const std::string* Later;
        size_t Overlap;  // the bytes of the row id the later cell took
        size_t At;       // where the freed entry lies
        std::set<int32_t> Named;
    };
    for (const SCase& c : {SCase{&whole, 0, 1000, {960}}, SCase{&whole, 1, 1000, {}}, SCase{&whole, 2, 1000, {}},
                           SCase{&freedLater, 0, 1000, {960}}, SCase{&freedLater, 1, 1000, {}},
                           SCase{&freedBeforeNext, 2, 1000, {}}, SCase{&blockOverWhole, 0, 1000, {960}},
                           SCase{&blockOverWhole, 1, 1000, {}}, SCase{&blockAfter, 0, 100, {960}}}) {
        std::string page(4096, '\0');
        page.replace(c.At, freed.size(), freed);
        page.replace(c.At + freed.size() - c.Overlap, c.Later->size(), *c.Later);
        EXPECT_EQ(c.Named, CSMSHandel::IndexRowIdsOf({page}, "friend959@example.com", "iMessage")) << c.Overlap;
        std::set<int32_t> indexed;
        for (const auto& [rowId, ids] : CSMSHandel::IndexedHandles({page}, {"iMessage"}))
            if (ids.count("friend959@example.com")) indexed.insert(rowId);
        EXPECT_EQ(c.Named, indexed) << c.Overlap;
    }
}

// An entry of the handle index is read whole only as a cell: its payload's length, then its record
// header (length 4, a text, a text, an integer), the id, the service and the row id. Bytes of the
// same shape askew inside other entries' texts, with no payload length before them, name no row
// id and no service.
TEST(SmsHandleRowIds, AnIndexEntryIsReadWholeOnlyBehindItsPayloadLength)
{
    // A record: header 4, a text of 7 bytes, a text of 5, a one-byte row id; then "+1 650 ",
    // "7738i" and 115.
    const std::string record = std::string("\x04\x1b\x17\x01", 4) + "+1 650 " + "7738i" + "s";
    struct SCase {
        std::string Lead;  // the bytes before the record
        bool Entry;
    };
    for (const SCase& c :
         {SCase{std::string(1, '\x11'), true}, SCase{"3", false}, SCase{std::string(1, '\0'), false}}) {
        std::string page(1024, '\0');
        page.replace(500, c.Lead.size() + record.size(), c.Lead + record);
        std::set<std::string, std::less<>> services;
        const std::map<int32_t, std::set<std::string>> entries = CSMSHandel::WholeIndexEntries({page}, services);
        using Entries = std::map<int32_t, std::set<std::string>>;
        using Services = std::set<std::string, std::less<>>;
        EXPECT_EQ((c.Entry ? Entries{{115, {"1650"}}} : Entries{}), entries) << testing::PrintToString(c.Lead);
        EXPECT_EQ(c.Entry ? Services{"7738i"} : Services{}, services);
    }
}

// The services the handle index is searched for: the stated ones, and the carved ones that are no
// part of a stated one.
TEST(SmsHandleRowIds, AServiceThatIsPartOfAStatedOneIsNotLookedUp)
{
    using Services = std::set<std::string, std::less<>>;
    struct SCase {
        Services Stated, Carved, LookedUp;
    };
    for (const SCase& c : {SCase{{"iMessage"}, {"Message", "iMessag", "SMS"}, {"iMessage", "SMS"}},
                           SCase{{}, {"iMessage", "RCS"}, {"iMessage", "RCS"}},
                           SCase{{"SMS", "iMessage"}, {"iMessage", "RCS", "Mess"}, {"SMS", "iMessage", "RCS"}}})
        EXPECT_EQ(c.LookedUp, CSMSHandel::ServicesToLookUp(c.Stated, c.Carved));
}

// On a page of 64 KiB almost any four bytes read as a block header. On an index leaf whose header
// reads, a later entry's header naming a block from 8 KiB on must name one the page held (a block
// of its chain, a cell): bytes naming 29797 ("te") where nothing begins are the freed entry's row id
// (29797) and what follows it.
TEST(SmsHandleRowIds, ALaterEntrysHeaderNamesABlockThePageHeld)
{
    const std::string freed =
        std::string("\x09\xb4\x00\x23\x02", 5) + "friend959@example.com" + "iMessage" + "\x03\xc0";
    const std::string whole =
        std::string("\x24\x04\x39\x1d\x02", 5) + "friend3155@example.com" + "iMessage" + "\x0c\x54";
    const std::string later = std::string("te\x00\x25", 4) + whole.substr(4);
    for (const bool chainBlockThere : {false, true}) {
        std::string page(65536, '\0');
        page[0] = 10;  // an index leaf, no cells, its content area from the page's end
        if (chainBlockThere) {
            page[1] = 't';  // the chain's first block at 29797, 16 bytes
            page[2] = 'e';
            page[29799] = 0;
            page[29800] = 16;
        }
        page.replace(1000, freed.size(), freed);
        page.replace(1000 + freed.size() - 2, later.size(), later);
        const std::set<int32_t> named = chainBlockThere ? std::set<int32_t>{} : std::set<int32_t>{29797};
        EXPECT_EQ(named, CSMSHandel::IndexRowIdsOf({page}, "friend959@example.com", "iMessage")) << chainBlockThere;
    }
}

// A free-block row's cell ends where its values end with a one-byte row id: an id of two bytes
// makes it one byte longer, which decides whether it lies back to back with its neighbour.
TEST(SmsHandleRowIds, AFreedCellsEndMovesWithTheWidthOfItsRowId)
{
    for (const auto& [below, named] : {std::pair<int32_t, int32_t>{127, 128}, {10, 0}}) {
        std::vector<CSMSHandel::SRowIdSlot> slots = Slots({below, 0, below + 2});
        slots[1].End -= 1;  // its length with a one-byte row id
        slots[1].EndGrowsWithRowId = true;
        CSMSHandel::FillRowIds(slots, 0, {});
        EXPECT_EQ(named, slots[1].RowId) << below;
    }
}
