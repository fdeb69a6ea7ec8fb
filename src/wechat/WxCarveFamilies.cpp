#include "WxCarveFamilies.h"

#include "CWxAddressBook.h"

const std::vector<SCarveFamily>& WxCarveFamilies()
{
    static const std::vector<SCarveFamily> families = {
        {"wx-contacts", "Friend", CWxAddressBook::ColumnRules, CWxAddressBook::CarveOptions, nullptr, "", nullptr,
         nullptr, nullptr, "userName"},
    };
    return families;
}
