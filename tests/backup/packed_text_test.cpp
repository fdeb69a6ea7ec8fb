// CPackedText and its packers: texts at their exact sizes in shared blocks, whose bytes stay with
// the last text (or copy) that holds them.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backup/PackedText.h"
#include "recovery/CMemo.h"

namespace {

std::string Filled(size_t size, char first)
{
    std::string s(size, ' ');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(first + i % 23);
    return s;
}

TEST(PackedText, CopiesShareTheBytesAndOutliveTheRecordsAndThePacker)
{
    CPackedText kept;
    CPackedText moved;
    {
        CTextPacker packer(256);
        CRecordList<SMemo> records;
        for (int i = 0; i < 20; ++i) {
            auto* m = new SMemo();
            m->Content = packer.Add(Filled(40, static_cast<char>('a' + i)));
            records.AddTail(m);
        }
        const SMemo* third = records.GetHead()->Next->Next;
        kept = third->Content;
        EXPECT_EQ(kept.data(), third->Content.data()) << "a copy shares the bytes";
        CPackedText last = records.Tail->Content;
        moved = std::move(last);
        EXPECT_TRUE(last.empty());
        // The records and the packer go; the copies hold their blocks.
    }
    EXPECT_EQ(kept, Filled(40, 'c'));
    EXPECT_EQ(moved, Filled(40, static_cast<char>('a' + 19)));
    CPackedText again = kept;
    kept.clear();
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(again, Filled(40, 'c'));
}

TEST(PackedText, TextsAcrossBlockBoundaries)
{
    // Blocks of 128 bytes, 16 of them the header: texts that do not fit in what is left start the
    // next block; a text larger than a block takes one of its own, and the open block goes on.
    struct SCase {
        size_t Size;
        bool Adjacent;  // written right behind the text before
    };
    const SCase cases[] = {{50, false},  {50, true}, {13, false}, {99, true},  {112, false}, {1, false},
                           {500, false}, {2, true},  {0, false},  {109, true}, {1, false}};
    std::vector<CPackedText> texts;
    std::vector<std::string> want;
    {
        CTextPacker packer(128);
        const char* end = nullptr;
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(testing::Message() << "text " << i << " of " << cases[i].Size << " bytes");
            want.push_back(Filled(cases[i].Size, static_cast<char>('A' + i)));
            texts.push_back(packer.Add(want.back()));
            const CPackedText& t = texts.back();
            ASSERT_EQ(t.size(), cases[i].Size);
            if (t.empty()) continue;
            EXPECT_EQ(t.data() == end, cases[i].Adjacent);
            if (cases[i].Size <= 112) end = t.data() + t.size();
        }
    }
    // Every other text goes: the rest keep their bytes.
    for (size_t i = 0; i < texts.size(); i += 2) texts[i].clear();
    for (size_t i = 1; i < texts.size(); i += 2) EXPECT_EQ(texts[i], want[i]) << "text " << i;
}

TEST(PackedText, EmptyTexts)
{
    CTextPacker packer(64);
    const CPackedText none;
    const CPackedText added = packer.Add("");
    const CPackedText own{std::string_view()};
    for (const CPackedText* t : {&none, &added, &own}) {
        EXPECT_TRUE(t->empty());
        EXPECT_EQ(t->size(), 0u);
        EXPECT_STREQ(t->data(), "");
        EXPECT_EQ(*t, std::string_view());
        EXPECT_EQ(CPackedText(*t), none);
    }
    // An empty text takes no room: the next text begins the block.
    const CPackedText a = packer.Add("abc");
    const CPackedText b = packer.Add("");
    const CPackedText c = packer.Add("def");
    EXPECT_EQ(a.data() + 3, c.data());
}

TEST(PackedText, TextOfItsOwnCopiesAndComparesAsItsBytes)
{
    const CPackedText own{std::string_view("summary of a note")};
    const CPackedText copy = own;
    EXPECT_NE(copy.data(), own.data());
    EXPECT_EQ(copy, own);
    CPackedText assigned;
    assigned = copy;
    EXPECT_EQ(assigned.view(), "summary of a note");
    CTextPacker packer;
    const CPackedText packed = packer.Add("summary of a note");
    EXPECT_EQ(packed, own);
    EXPECT_LT(packer.Add("summary"), own);
    EXPECT_GT(packer.Add("tail"), std::string_view("summary"));
    EXPECT_EQ(packed.str(), "summary of a note");
}

TEST(PackedText, ThreadsTakeTurnsOnOnePackerAndDropTextsAnywhere)
{
    constexpr int kThreads = 4, kTexts = 2000;
    std::vector<std::vector<CPackedText>> made(kThreads);
    {
        CSharedTextPacker packer(4096);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kTexts; ++i)
                    made[t].push_back(packer.Add(Filled(1 + (i * 37 + t) % 300, static_cast<char>('a' + t))));
            });
        for (auto& th : threads) th.join();
    }
    // Each thread checks and drops the texts another made, the blocks shared among them.
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const int from = (t + 1) % kThreads;
            for (int i = 0; i < kTexts; ++i) {
                wrong[t] += made[from][i] != Filled(1 + (i * 37 + from) % 300, static_cast<char>('a' + from));
                made[from][i].clear();
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(PackedText, ThreadsAddingAcrossBlocksAndClosesKeepEveryText)
{
    // Texts from empty to larger than a block, while the threads open blocks ahead of one another,
    // with the packer closed between rounds (a block made ahead and not yet opened goes then).
    constexpr int kThreads = 6, kTexts = 600, kRounds = 3;
    const size_t sizes[] = {0, 1, 700, 2000, 4096, 9000};
    auto text = [&](int round, int t, int i) {
        return Filled(sizes[(i + t + round) % std::size(sizes)], static_cast<char>('a' + (i * 7 + t + round) % 26));
    };
    std::vector<std::vector<CPackedText>> made(kRounds * kThreads);
    CSharedTextPacker packer(4096);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, round, t] {
                for (int i = 0; i < kTexts; ++i) made[round * kThreads + t].push_back(packer.Add(text(round, t, i)));
            });
        for (auto& th : threads) th.join();
        packer.Close();
    }
    for (int round = 0; round < kRounds; ++round)
        for (int t = 0; t < kThreads; ++t) {
            int wrong = 0;
            for (int i = 0; i < kTexts; ++i) wrong += made[round * kThreads + t][i] != text(round, t, i);
            EXPECT_EQ(wrong, 0) << "round " << round << " thread " << t;
        }
}

}  // namespace
