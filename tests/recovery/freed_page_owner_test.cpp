// Which tree a page of the free list belonged to, told by the rows each tree is known to hold.

#include <gtest/gtest.h>

#include "FreedPageOwner.h"

using freedpage::EFit;

TEST(FreedPageOwner, AFreedLeafFitsATreeByTheRowsItIsKnownToHold)
{
    using Readings = std::map<int32_t, std::set<std::string>>;
    const freedpage::CKnownRows known({{3, "ann"}, {7, "ben"}});
    struct SCase {
        const char* Name;
        Readings Leaf;
        EFit Fit;
    };
    for (const SCase& c : {
             SCase{"a known row with its key", {{3, {"ann"}}, {12, {"cat"}}}, EFit::Agrees},
             SCase{"no known row id or key", {{12, {"cat"}}, {13, {"dot"}}}, EFit::Silent},
             SCase{"nothing read", {}, EFit::Silent},
             SCase{"a known row id with another key", {{3, {"ann"}}, {7, {"cat"}}}, EFit::Disagrees},
             SCase{"a known key under another row id", {{3, {"ann"}}, {12, {"ben"}}}, EFit::Disagrees},
             SCase{"a known row id read with its key and another", {{3, {"ann", "dot"}}}, EFit::Disagrees},
         }) {
        EXPECT_EQ(c.Fit, freedpage::FitOf(c.Leaf, known)) << c.Name;
        EXPECT_EQ(c.Fit != EFit::Disagrees, freedpage::MayBelong(c.Fit)) << c.Name;
    }
    EXPECT_EQ(EFit::Silent, freedpage::FitOf({{3, {"ann"}}}, freedpage::CKnownRows()));
}

// A join table's rows read by their first id: a one-to-one chat joins one handle, but a handle is
// joined to other chats too (groups), so a known handle under another chat contradicts nothing,
// while a known chat with another handle does.
TEST(FreedPageOwner, AJoinLeafFitsByItsFirstIdAlone)
{
    const freedpage::CKnownRows chats({{41, "1"}, {42, "2"}}, false);
    EXPECT_EQ(EFit::Agrees, freedpage::FitOf({{41, {"1"}}, {90, {"2"}}}, chats));
    EXPECT_EQ(EFit::Disagrees, freedpage::FitOf({{41, {"1"}}, {42, {"7"}}}, chats));
    EXPECT_EQ(EFit::Silent, freedpage::FitOf({{90, {"1"}}}, chats));
}
