/*
 * Exercises a doubly linked list whose records carry their own Prev and Next pointers and which
 * deletes the records it still holds. The tests fill lists with records made by new, change them,
 * and compare the names through a helper that walks from both ends, so a broken back link or a
 * wrong Count fails too. A global count of destructor runs shows when records are freed; a test
 * that reads it sets it to zero first.
 */
#include "CRecordList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int g_destroyed = 0;

struct SItem {
    std::string Name;
    CRecordList<SItem> Children;  // nested list, freed with its owner
    SItem* Prev = nullptr;
    SItem* Next = nullptr;
    explicit SItem(std::string n) : Name(std::move(n)) {}
    ~SItem() { ++g_destroyed; }
};

std::vector<std::string> Names(const CRecordList<SItem>& list)
{
    std::vector<std::string> out;
    for (SItem* p = list.GetHead(); p; p = p->Next) out.push_back(p->Name);
    // walking back must give the same records
    std::vector<std::string> back;
    // Each name goes in at the front, so the walk from Tail comes out in forward order and
    // compares directly with out.
    for (SItem* p = list.Tail; p; p = p->Prev) back.insert(back.begin(), p->Name);
    EXPECT_EQ(out, back);
    EXPECT_EQ(static_cast<int>(out.size()), list.Count);
    return out;
}

TEST(RecordList, EmptyListHasNothing)
{
    CRecordList<SItem> list;
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetAt(0), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);
    EXPECT_EQ(list.Count, 0);
    list.RemoveAll();
    EXPECT_EQ(list.Count, 0);
}

TEST(RecordList, AddHeadTailGetAt)
{
    CRecordList<SItem> list;
    SItem* b = list.AddTail(new SItem("b"));
    EXPECT_EQ(list.Head, b);
    EXPECT_EQ(list.Tail, b);
    EXPECT_EQ(b->Prev, nullptr);
    EXPECT_EQ(b->Next, nullptr);
    list.AddHead(new SItem("a"));
    list.AddTail(new SItem("c"));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.GetAt(2), list.Tail);
    EXPECT_EQ(list.GetAt(3), nullptr);
    EXPECT_EQ(list.GetAt(1), b);
}

TEST(RecordList, InsertAtBoundsAndMiddle)
{
    CRecordList<SItem> list;
    list.AddTail(new SItem("a"));
    list.AddTail(new SItem("b"));
    // A record on the stack will do here only because a refused InsertAt must not link it; a list
    // that kept it would later delete an object not made by new.
    SItem stray("x");
    EXPECT_FALSE(list.InsertAt(&stray, 3));
    EXPECT_FALSE(list.InsertAt(&stray, -1));
    EXPECT_EQ(list.Count, 2);
    EXPECT_TRUE(list.InsertAt(new SItem("r"), 1));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "r", "b"}));
    EXPECT_TRUE(list.InsertAt(new SItem("h"), 0));
    // Count is 4 by now, and an index equal to Count appends; above, index 3 with a Count of 2 was
    // one too far.
    EXPECT_TRUE(list.InsertAt(new SItem("t"), list.Count));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"h", "a", "r", "b", "t"}));
}

TEST(RecordList, RemoveAtReturnsFollowerAndKeepsLinks)
{
    CRecordList<SItem> list;
    SItem* a = list.AddTail(new SItem("a"));
    SItem* b = list.AddTail(new SItem("b"));
    SItem* c = list.AddTail(new SItem("c"));
    EXPECT_EQ(list.RemoveAt(nullptr, true), nullptr);
    g_destroyed = 0;
    EXPECT_EQ(list.RemoveAt(a, true), b);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(list.Head, b);
    EXPECT_EQ(b->Prev, nullptr);
    // With false the record is unlinked but not deleted, so the test owns c and frees it below. It
    // was the tail, hence no follower.
    EXPECT_EQ(list.RemoveAt(c, false), nullptr);
    EXPECT_EQ(list.Tail, b);
    delete c;
    EXPECT_EQ(list.RemoveAt(b, true), nullptr);
    EXPECT_EQ(list.Head, nullptr);
    EXPECT_EQ(list.Tail, nullptr);
    EXPECT_EQ(list.Count, 0);
}

TEST(RecordList, RemoveAllAndDestructorFreeNestedRecords)
{
    g_destroyed = 0;
    {
        CRecordList<SItem> list;
        SItem* room = list.AddTail(new SItem("room"));
        room->Children.AddTail(new SItem("m1"));
        room->Children.AddTail(new SItem("m2"));
        list.RemoveAll();
        // Three destructor runs: m1 and m2 go with the Children list of room, and room itself is
        // the third.
        EXPECT_EQ(g_destroyed, 3);
        EXPECT_EQ(list.Count, 0);
        list.AddTail(new SItem("left"));
    }
    EXPECT_EQ(g_destroyed, 4);  // the destructor frees what the list still holds
}

TEST(RecordList, SpliceMovesAllInOrder)
{
    CRecordList<SItem> a, b;
    a.AddTail(new SItem("1"));
    b.AddTail(new SItem("2"));
    b.AddTail(new SItem("3"));
    a.Splice(b);
    EXPECT_EQ(Names(a), (std::vector<std::string>{"1", "2", "3"}));
    // The source must let go of its records, or both lists would delete them at the end of the
    // test.
    EXPECT_EQ(b.Count, 0);
    EXPECT_EQ(b.GetHead(), nullptr);
}

}  // namespace
