#pragma once
// Keyed archives for tests, laid out as the phone's archiver writes them:
//   {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": UID 1}, "$objects": [...]}
//
//   std::string bytes = MakeWxSettingArchive("wxid_abc", "Alice", {avatar + "/0", avatar + "/132"});
//   backup.AddDeviceFile(accountFolder + "/mmsetting.archive", bytes);

#include <plist/plist.h>

#include <string>
#include <vector>

enum class PlistForm { Binary, Xml };

// Wraps an array of objects (ownership passes to the call) into a keyed archive and serialises it.
std::string MakeKeyedArchive(plist_t objects, PlistForm form = PlistForm::Binary);

// The class description object {"$classname": className, "$classes": [className, "NSObject"]}.
plist_t KeyedArchiveClass(const std::string& className);

// A WeChat account's "mmsetting.archive": "$objects" holds "$null", the settings object (a
// dictionary referring to the strings by UID), the WeChat id at entry 2, the account name at
// entry 3, then moreStrings in order (avatar addresses, other settings), then the class description.
std::string MakeWxSettingArchive(const std::string& wxId, const std::string& account,
                                 const std::vector<std::string>& moreStrings = {}, PlistForm form = PlistForm::Binary);
