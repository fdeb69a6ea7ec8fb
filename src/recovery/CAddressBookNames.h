#pragma once
// The names of the address book's folder and tables, shared by the files of CAddressBook.

#include <cstdint>

namespace {

constexpr int kContactsCategory = 2;  // manifest category of the address book
constexpr const char* kAddressBookFolder = "/var/mobile/Library/AddressBook/";
constexpr const char* kMultiValueTable = "ABMultiValue";
constexpr const char* kSearchTable = "ABPersonFullTextSearch_content";
constexpr const char* kSearchSegmentDir = "ABPersonFullTextSearch_segdir";
constexpr const char* kSearchSegments = "ABPersonFullTextSearch_segments";
constexpr const char* kPersonTable = "ABPerson";
constexpr const char* kSequenceTable = "sqlite_sequence";
constexpr int64_t kPropertyPhone = 3;
constexpr int64_t kPropertyEmail = 4;

}  // namespace
