/*
 * Checks the row ids and keys read from a freed leaf against a tree's known rows, then weighs that
 * verdict against those of rival trees.
 */
#include "FreedPageOwner.h"

#include <algorithm>
#include <utility>

namespace freedpage {

CKnownRows::CKnownRows(std::map<int32_t, std::string> keys, bool oneRowPerKey) : KeyOfRowId(std::move(keys))
{
    // Without this index KnowsKey is false throughout, so a known key under an unknown row id
    // contradicts nothing.
    if (oneRowPerKey)
        for (const auto& [rowId, key] : KeyOfRowId) RowIdsOfKey[key].insert(rowId);
}

EFit FitOf(const std::map<int32_t, std::set<std::string>>& readings, const CKnownRows& known)
{
    bool agrees = false;
    for (const auto& [rowId, keys] : readings)
        for (const std::string& key : keys) {
            auto row = known.Keys().find(rowId);
            // With row 5 known as "a", 5/"a" agrees, while 5/"b" returns Disagrees whatever agreed
            // before.
            if (row != known.Keys().end() && row->second == key) agrees = true;
            else if (row != known.Keys().end() || known.KnowsKey(key)) return EFit::Disagrees;
        }
    return agrees ? EFit::Agrees : EFit::Silent;
}

bool ProvenOwner(EFit own, const std::vector<EFit>& others)
{
    return own == EFit::Agrees && std::none_of(others.begin(), others.end(), [](EFit f) { return f == EFit::Agrees; });
}

}  // namespace freedpage
