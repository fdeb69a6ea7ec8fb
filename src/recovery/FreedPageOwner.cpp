#include "FreedPageOwner.h"

#include <utility>

namespace freedpage {

CKnownRows::CKnownRows(std::map<int32_t, std::string> keys) : KeyOfRowId(std::move(keys))
{
    for (const auto& [rowId, key] : KeyOfRowId) RowIdsOfKey[key].insert(rowId);
}

EFit FitOf(const std::map<int32_t, std::set<std::string>>& readings, const CKnownRows& known)
{
    bool agrees = false;
    for (const auto& [rowId, keys] : readings)
        for (const std::string& key : keys) {
            auto row = known.Keys().find(rowId);
            if (row != known.Keys().end() && row->second == key) agrees = true;
            else if (row != known.Keys().end() || known.KnowsKey(key)) return EFit::Disagrees;
        }
    return agrees ? EFit::Agrees : EFit::Silent;
}

}  // namespace freedpage
