#pragma once
// The WeChat parsers' carving families, as recovery/CarveFamilies.h lists those of the phone's own
// apps (whose library cannot name the WeChat parsers): scan_bench --explain carves a table of
// either list as its parser does.

#include <string>
#include <vector>

#include "recovery/CarveFamilies.h"

// The WeChat contacts: "Friend" of the account's WCDB_Contact.sqlite (MM.sqlite's table of that
// name, which the parser reads by SQL alone, has no "userName" column).
const std::vector<SCarveFamily>& WxCarveFamilies();
