#include "FreedPageOwner.h"

namespace freedpage {

EFit FitOf(const std::map<int32_t, std::set<std::string>>& readings, const std::map<int32_t, std::string>& known)
{
    std::map<std::string, std::set<int32_t>> rowIdsOfKey;
    for (const auto& [rowId, key] : known) rowIdsOfKey[key].insert(rowId);
    bool agrees = false;
    for (const auto& [rowId, keys] : readings)
        for (const std::string& key : keys) {
            auto row = known.find(rowId);
            if (row != known.end() && row->second == key) agrees = true;
            else if (row != known.end() || rowIdsOfKey.count(key)) return EFit::Disagrees;
        }
    return agrees ? EFit::Agrees : EFit::Silent;
}

}  // namespace freedpage
