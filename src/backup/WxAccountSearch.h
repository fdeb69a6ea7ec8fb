#pragma once
// Finding the WeChat accounts of a backup (CMbdbFileParser::SearchWXAccount) and reading an
// account's settings file "mmsetting.archive".

#include <cstdint>
#include <string>
#include <string_view>

#include "IFileParser.h"

// The web address, with scheme and closing slash, under which the messenger serves account
// avatars. An account's avatar address is a string of its settings file that begins with it.
// This is the one place that names the host.
inline constexpr std::string_view kWxAvatarPrefix = "http://wx.qlogo.cn/";

// Reads a settings file ("mmsetting.archive", a keyed archive in binary or XML form) at a path of
// the local file system: wxId := "$objects"[2], account := "$objects"[3], headImageUrl := the
// avatar address (the last string beginning with kWxAvatarPrefix met before the first string
// ending in "132" that follows one). Each value that is missing, not a string, or not found leaves
// its string untouched; a missing, damaged or hostile file leaves all three. Always returns true.
bool ReadAccountArchive(const char* path, std::string& wxId, std::string& account, std::string& headImageUrl);

// Whether a device path is an account's further chat database, "<root>/DB/message_<n>.sqlite"
// (n a decimal number from 1, without leading zeros): then root and number are set.
bool IsMessageDbPath(std::string_view devicePath, std::string_view& root, uint64_t& number);

// The account of the list with that Id, null for a null list or when none has it. Ids may have
// gaps: an account is always found by its Id, never by its place in the list.
SWxAccount* FindWxAccountById(const CRecordList<SWxAccount>* list, int id);
