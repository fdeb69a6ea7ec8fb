#pragma once
// Keyed archives for tests, laid out as the phone's archiver writes them:
//   {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": UID 1}, "$objects": [...]}
//
//   std::string bytes = MakeWxSettingArchive("wxid_abc", "Alice", {avatar + "/0", avatar + "/132"});
//   backup.AddDeviceFile(accountFolder + "/mmsetting.archive", bytes);

#include <plist/plist.h>

#include <cstdint>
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

// A binary property list whose objects are given as raw bytes (object 0 first); references and
// offsets are 4 bytes wide. For lists no writer makes: shared references, cycles, bad offsets.
std::string RawBinaryPlist(const std::vector<std::string>& objects, uint64_t top = 0);
// A 4-byte object reference of RawBinaryPlist.
std::string PlistRef(uint32_t index);
// A dictionary whose entry `key` leads down `levels` arrays, each referring twice to the next (the
// last to a string): a few hundred bytes whose tree, copied out, holds 2^levels strings.
std::string SharedReferencePlist(const std::string& key, int levels);
