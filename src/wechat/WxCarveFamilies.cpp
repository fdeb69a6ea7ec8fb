/*
 * Builds the one-entry list on the first call and returns that same list by reference ever after.
 */
#include "WxCarveFamilies.h"

#include "CWxAddressBook.h"

const std::vector<SCarveFamily>& WxCarveFamilies()
{
    static const std::vector<SCarveFamily> families = {
        {"wx-contacts", "Friend", CWxAddressBook::ColumnRules, CWxAddressBook::CarveOptions, nullptr, "", nullptr,
         nullptr, CWxAddressBook::CarveForListener, "userName"},
    };
    return families;
}
