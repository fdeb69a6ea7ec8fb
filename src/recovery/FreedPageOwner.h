#pragma once
// Which tree a page of the free list belonged to.
//
// A page that leaves a b-tree (a table or an index that shrank) goes to the free list as it was:
// its cells are rows, or entries, of the tree it left, and so are those freed before on it. Two
// trees may store cells of one shape (an index on a table's (id, service) and one on another
// table's (identifier, service) both hold two texts and a row id), so the shape alone does not
// tell the owner. The rows a tree is known to hold do: a row id names one row of its table for
// the table's whole life where the ids are never given again (AUTOINCREMENT), so a freed leaf of
// that tree names a known row id only with that row's key, and a known key only with its row id.
//
// The answer is a fact of the page and the known rows alone; every family asks it the same way.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace freedpage {

// How the readings of a freed leaf fit the rows a tree is known to hold.
enum class EFit {
    Agrees,     // a reading names a known row with its key, and none contradicts the known rows
    Silent,     // no reading names a known row id or a known key
    Disagrees,  // a reading names a known row id with another key, or a known key under another row id
};

// The rows a tree is known to hold (its table's live rows, and rows carved with their own row id).
// A join table's rows are read the same way, a join's first id in place of the row id and its
// second id as the key: a chat with one partner joins that partner's handle alone, while a
// handle may be joined to other chats too (groups), so there a key does not name one row.
class CKnownRows {
public:
    CKnownRows() = default;
    // keys: row id -> the key of each known row; oneRowPerKey: no two rows of the tree share a key.
    explicit CKnownRows(std::map<int32_t, std::string> keys, bool oneRowPerKey = true);
    const std::map<int32_t, std::string>& Keys() const { return KeyOfRowId; }
    // Whether key is known under a row id (only where a key names one row).
    bool KnowsKey(const std::string& key) const { return RowIdsOfKey.count(key) != 0; }

private:
    std::map<int32_t, std::string> KeyOfRowId;
    std::map<std::string, std::set<int32_t>> RowIdsOfKey;
};

// readings: row id -> the keys the leaf's cells give it.
EFit FitOf(const std::map<int32_t, std::set<std::string>>& readings, const CKnownRows& known);

// Whether a leaf of that fit may have belonged to the tree.
inline bool MayBelong(EFit fit) { return fit != EFit::Disagrees; }

// Whether a freed leaf whose cells have the shape of several trees is proven the tree's of fit
// own: its readings agree with that tree's known rows, and those of no other tree of the shape
// (others) agree with theirs. Where two trees agree, or none, the bytes do not tell which it was.
bool ProvenOwner(EFit own, const std::vector<EFit>& others);

}  // namespace freedpage
