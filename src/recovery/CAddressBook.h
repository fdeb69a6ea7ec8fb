#pragma once
// CAddressBook: the contacts of the device's address book, live and recovered.
//
// The address book lives in two databases of "/var/mobile/Library/AddressBook/":
// "AddressBook.sqlitedb" (persons, their phone numbers and e-mail addresses in "ABMultiValue",
// and the content table of a full-text search index) and "AddressBookImages.sqlitedb" (photos).
//
// One contact is one phone number of a person (SContact): a person with two numbers gives two
// contacts, each with the person's name (PersonName: "First Last", or last name then first name
// without a space for Chinese, Japanese and Korean names), organisation, first e-mail address and
// photo; a person without a number gives one contact with an empty number. Phone numbers are kept
// normalised (NormalizePhoneNumber: digits only), the form the call-history and SMS parsers look
// names up by. The name stays the person's own (empty for a card of an organisation alone): the
// name a card is shown by is chosen where it is shown.
//
// Contacts go straight into the store's Records<SContact>:
//   1. the live contacts, appended in person order (record_id ascending), a person's numbers in
//      "ABMultiValue" order;
//   2. phone numbers carved from deleted "ABMultiValue" rows (none from a value cut short of its
//      stored size by a NUL written into it), each put at the head as found and
//      named after its person's live record when the person still exists, else after the
//      person's deleted row when a cell of it was carved with its row id, or a row of it from a
//      free block (which lost the row id) whose guid the guid index gives that row id, and every
//      such reading gives the same name (ReadGuidIndex); a deleted person none of those name is
//      named by the terms the search index's segments still hold for its docid (the person's
//      row id) in the name columns, when the carved rows whose names give those terms all
//      carry one name (ReadSearchTerms);
//   3. numbers carved from deleted rows of the search index ("ABPersonFullTextSearch_content"),
//      whose phone text holds all numbers of a person, each put at the head as found.
//   4. the deleted persons whose rows were carved with their row ids (or named through their
//      guids) and for whom nothing of the above gave a number: one contact each with an empty
//      number, its name and organisation from the carved rows; not when the row holds neither, or
//      when a contact of the list already carries that name or organisation (a person deleted
//      and written again, as a sync does, is still in the list), put at the head.
// So the finished list reads: deleted persons without a number, search-index contacts (latest
// found first), then multi-value contacts (latest found first), then the live ones. A carved
// number already in the list adds nothing; a search-index row may still give an unnamed
// recovered contact its name, organisation and e-mail. An index row of a person who is still in
// the address book (its docid a live person's row id, the same name) whose numbers are all that
// person's live numbers is an old copy of the live person and adds nothing.
//
// Photos are written as "<record_id>.jpg" into the folder "contact" of this backup's work folder
// (BackupWorkFolder, under the engine's work folder), never into the backup itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CCategoryParser.h"
#include "backup/CRecordList.h"

// One contact: one phone number of one person, or a person without a number.
struct SContact {
    bool Deleted = false;
    std::string Phone;         // digits only; "" for a person without a number
    std::string Name;          // the person's name (CAddressBook::PersonName: "First Last"; CJK names last name first)
    std::string Organization;  // the card's organisation, "" when none
    std::string Email;         // "" for a contact recovered from deleted rows
    std::string ImagePath;     // full path of the photo file written for the contact, "" when none
    SContact* Prev = nullptr;
    SContact* Next = nullptr;
};

// The names the later categories look up by a partner's phone number or e-mail address (calls and
// messages), kept in the result store beside the contacts (CScanResults::Get<CContactNames>()).
class CContactNames {
public:
    // The names of the address book's people by e-mail address (NormalizedHandleId form): every
    // live address of a person with a name, people without a phone number included; filled by the
    // contacts parser.
    std::unordered_map<std::string, std::string> EmailNames;

    // The Name of the first contact of contacts whose Phone equals phone byte for byte; null for a
    // null or empty phone or when none matches. The text belongs to the contact record. A partner
    // that is an e-mail address (NormalizedHandleId form) is looked up among the addresses
    // instead: EmailNames first, then the Email of the contacts.
    const char* Find(const CRecordList<SContact>& contacts, const char* phone);
    // Empties the index (it is built afresh at the next lookup), for contacts handed away.
    void ClearIndex();

private:
    // First record per key, rebuilt whenever the list changed since it was built.
    SListStamp IndexStamp;
    std::unordered_map<std::string, const SContact*> Index;
    std::unordered_map<std::string, const SContact*> EmailIndex;  // key: NormalizedHandleId of Email
};

// The name of a contact of the store's contacts by phone number or e-mail address
// (CContactNames::Find).
const char* FindContactName(CScanResults& results, const char* phone);

// One row of a side list: a person's record id and one value of that person (a normalised phone
// number, an e-mail address, a name, an organisation, or a photo file's path).
template <int Tag>
struct SContactSideValue {
    int64_t RecordId = 0;
    std::string Value;
    SContactSideValue* Prev = nullptr;
    SContactSideValue* Next = nullptr;
};
using SContactPhone = SContactSideValue<0>;
using SContactEmail = SContactSideValue<1>;
using SContactName = SContactSideValue<2>;
using SContactImage = SContactSideValue<3>;
using SContactOrganization = SContactSideValue<4>;

class CAddressBook : public CCategoryParser {
public:
    CAddressBook(const SParserContext& context, CScanResults& results);
    ~CAddressBook() override;

    // The whole run: live contacts, photos, then the two carving passes. Returns whether the live
    // phone numbers could be read (a missing database counts as read, with nothing in it).
    SParseReport Parse() override;

    // Splits the phone text of a search-index row into normalised numbers: pieces between spaces,
    // digit groups of one number joined, repeated forms of a number right behind it dropped (the
    // phone lists each number with its variants: "(919) 579-0479 +19195790479 01119195790479
    // 0019195790479 19195790479 9195790479 5790479" is the one number 9195790479).
    // Fills pieces (replacing what it held) and returns their count.
    static int SplitPhoneText(const char* text, std::vector<std::string>& pieces);

    // A number written with letters ("1-800-MY-APPLE", "1800FLOWERS"): digits, capital letters and
    // the signs "+-.()/" only, a digit before the first letter, words of at least two letters
    // that no digit follows, 7 to 15 digits and letters together.
    static bool IsVanityNumber(std::string_view text);
    // The text with its ASCII letters replaced by the digits of a phone's keypad.
    static std::string KeypadDigits(std::string_view text);
    // A phone number of the address book in the form contacts are compared by: a number written
    // with letters counts by its keypad digits, then NormalizePhoneNumber.
    static std::string ContactPhoneNumber(std::string_view value);

    // ---- the carving set-up of the tables (the carving families') ----
    // The rules of the multi-value and the person tables; the search index's, made from the
    // columns the table declares (added to rules).
    static std::vector<SColumnRule> MultiValueRules();
    static std::vector<SColumnRule> PersonRules();
    static void AddSearchRules(std::vector<SColumnRule>& rules, const CRecordList<SColumnDef>& declared);
    // The options of the person table's cell pass, the multi-value pass and the search-index pass.
    static SCarveOptions PersonCellOptions();
    static SCarveOptions MultiValueOptions();
    static SCarveOptions SearchOptions();
    // The person table's passes as Parse makes them (its cells, then the free blocks of the pages
    // the guid index and the search index name), after the live reads Parse makes before them,
    // over the address book at path, told to listener, on one thread; the cell pass's result. (The
    // table is the person table; its live read is Parse's own.)
    static bool CarvePersons(const std::string& path, const std::string& table, bool readLive,
                             ICarveReporter* listener);
    // The search index's pass as Parse makes it: after the live read of the numbers, and only once
    // the numbers' pass ran (in an address book whose numbers' table that pass cannot carve, Parse
    // carves no row of the index); over the address book at path, told to listener (the numbers'
    // pass is not told), on one thread; false where either pass did not run.
    static bool CarveSearchIndex(const std::string& path, const std::string& table, bool readLive,
                                 ICarveReporter* listener);

    // ---- the steps of Parse (public for tests) ----
    bool ReadMultiValues();
    // ReadMultiValues, and where SQL read no number the search index marked unread too.
    bool ReadLiveNumbers();
    bool ReadPersons();
    bool ReadImages();
    // The person pass, the multi-value pass, then, when it ran, the search-index pass; the
    // multi-value pass's result.
    bool ParseDeleted();
    // The names of deleted persons by row id (DeletedNames), from the cells of their rows and
    // from the rows in free blocks whose guid GuidRowIds names.
    bool ParseDeletedPersons();
    // The rows in the free blocks of the person table's leaf pages: they lost their row ids to the
    // blocks' headers and name their persons through their guids alone (GuidRowIds). What is left
    // of a row's lead (BlockRowLead) narrows its guid's readings first, then ResolveGuidRowIds
    // runs. False when the pages could not be read or a stop ended the pass.
    bool ParsePersonFreeBlocks();
    // The row ids deleted persons' guids may have (GuidReadings), from the stale entries of the
    // person table's unique index on its guid: those outside the live cells of its leaf pages
    // whose guid is no live person's (LiveGuids). A freed entry lost its record header to a
    // free-block header, so the width of its row id is read from what is left
    // (IndexEntryRowIds); a guid keeps the row ids every entry of it leaves possible. False when
    // the table has no such index or its live guids cannot be read (nothing is named then).
    bool ReadGuidIndex(const CReadOnlyDb& db);
    // GuidRowIds from GuidReadings and the (row id, guid) pairs of deleted persons' cells
    // (CellGuids): a row id belongs to one guid, so a row id a cell gives one guid, or that is
    // the only reading left of one guid, is no other guid's reading. A guid gets the one row id
    // left to it; none when its readings, or the cells, contradict each other.
    void ResolveGuidRowIds();
    // Narrows the readings of the guids of the free-block pass's rows (BlockRowCells) to the row
    // ids their leads allow (BlockRowLead, LeadAllows).
    void NarrowByBlockRows();
    // The search index keeps, in the leaves of its segments, every term of a row with the docid,
    // the column and the position it stands at; a row deleted since stays there until the
    // segment is merged into a later one. Reads those of the deleted persons' docids in the
    // first- and last-name columns of the index of whole words (not one of prefixes) as the
    // newest segment holding the docid gives them
    // (SearchKeys: the terms of each column in position order) and the characters the index's
    // terms are made of (TermChars). A docid whose positions do not run from 0 without a gap is
    // left out. False when the segments cannot be read (then nothing is named by them).
    bool ReadSearchTerms(const CReadOnlyDb& db);
    // The key of a name as the index would hold it (SearchKeys): each text split at the
    // characters that stand in no term of the index, the pieces compared without regard to case.
    // False when a text is no valid UTF-8.
    bool SearchKeyOf(std::string_view first, std::string_view last, std::string& key) const;
    // Names the deleted persons still unnamed whose docid's key (SearchKeys) is the key of the
    // names of carved person rows (NamesByKey), when all those rows give one name.
    void NameBySearchTerms();
    // Whether a deleted person's docid has terms in the index but no name yet.
    bool SearchTermsUnnamed() const;
    // The row ids a stale entry of the guid index whose guid begins at `at` of the leaf page
    // `page` (usable bytes) may hold, into ids, from the bytes that are left: the width the
    // entry's own header gives when whole, else every width a row id up to lastRowId may have,
    // when the free block whose header took the entry's lead reaches past the widest. `live` marks
    // the bytes of the page's live cells and header (one per byte). A row id is stored in the
    // fewest bytes that hold it, is at least 1 and at most lastRowId, and is no live person's.
    // False when the entry says nothing: its row id's bytes may be a later cell's (a cell begins
    // among them, or the block ends before them), or its lead holds neither header.
    bool IndexEntryRowIds(const uint8_t* page, uint32_t usable, const std::vector<uint8_t>& live, uint32_t at,
                          int64_t lastRowId, std::vector<int64_t>& ids) const;
    // The lead of a person row read whole from a free block at blockStart (blockEnd its end; the
    // block's header took its first four bytes): the payload length's varint, then the row id's.
    // The row's columns give its record header (column 0, the row id's alias, stored as NULL) and
    // payload size; where its guid lies in the block places the header, and so how many bytes the
    // two varints took. False when that is not told: the guid is not once in the block, a column
    // was not decoded, the payload would have spilled to overflow pages, or a byte of the header
    // left in the block differs from what those columns would have written.
    struct SBlockRowLead {
        uint64_t Payload = 0;
        uint32_t Length = 0;     // bytes of both varints
        std::vector<int> Bytes;  // their bytes, -1 where the block's header took one
    };
    static bool BlockRowLead(const uint8_t* page, uint32_t usable, uint32_t blockStart, uint32_t blockEnd,
                             const SCarvedRow& row, int guidColumn, SBlockRowLead& lead);
    // Whether a row of that lead may have the row id: the two varints take its length and agree
    // with the bytes left.
    static bool LeadAllows(const SBlockRowLead& lead, int64_t id);
    // Whether the text is a guid: 36 characters, hexadecimal digits in groups of 8, 4, 4, 4 and
    // 12 parted by "-".
    static bool IsGuidText(std::string_view text);
    bool ParseDeletedMultiValues();
    bool ParseDeletedSearchContent();
    bool AddDeletedPersons();
    bool AddDeletedPhones();
    bool AddDeletedSearchContacts();
    // The deleted persons of DeletedNames that no carved number belongs to, each as a contact with
    // an empty number (see 4. above).
    void AddDeletedPersonsWithoutNumber();

    // The folder the photos of this scan go to, ending in "/"; "" without an owner.
    std::string PhotoFolder() const;

    // A person's name: "First Last" with a space; the last name directly followed by the first
    // when either holds a Chinese, Japanese or Korean character; the one there when the other is
    // empty.
    static std::string PersonName(std::string_view first, std::string_view last);
    // Whether the text holds a Chinese, Japanese or Korean character (ideographs, kana, Hangul).
    static bool HoldsCjk(std::string_view text);
    // Two normalised numbers of one person: equal, or one the other with a country code or trunk
    // prefix in front (the shorter ends the longer and has at least 7 digits).
    static bool SamePhoneNumber(std::string_view a, std::string_view b);

    std::string ImageDbPath;  // full path of "AddressBookImages.sqlitedb", "" when not in the backup
    CRecordList<SContactPhone> Phones;
    CRecordList<SContactEmail> Emails;
    CRecordList<SContactName> Names;
    CRecordList<SContactImage> Images;
    CRecordList<SContactOrganization> Organizations;
    // The row ids of the live persons, named or not.
    std::unordered_set<int64_t> LivePersonIds;
    // Deleted persons by row id: the name their carved rows give ("" when they disagree or hold
    // none), and the organisation of those rows that hold it whole (the same).
    std::unordered_map<int64_t, std::string> DeletedNames;
    std::unordered_map<int64_t, std::string> DeletedOrganizations;
    // The deleted persons some carved number or index row was found of, given a contact or not.
    std::unordered_set<int64_t> DeletedWithNumbers;
    // The row ids a deleted person's guid may have, by guid (ReadGuidIndex); the (row id, guid)
    // pairs of the cells of deleted persons whose row id the guid index does not deny (the cell
    // pass); deleted persons' row ids by guid (ResolveGuidRowIds).
    std::unordered_map<std::string, std::vector<int64_t>> GuidReadings;
    std::vector<std::pair<int64_t, std::string>> CellGuids;
    std::unordered_map<std::string, int64_t> GuidRowIds;
    // The guids of the live persons, once read (by ReadPersons from the table's live cells when SQL
    // cannot read it, else by ReadGuidIndex).
    std::unordered_set<std::string> LiveGuids;
    bool LiveGuidsRead = false;
    // The name columns' terms of deleted persons by docid, as a key (ReadSearchTerms); the names
    // of carved person rows by that key ("" when two rows of one key disagree); one bit per code
    // point that stands in a term of the index, case folded.
    std::unordered_map<int64_t, std::string> SearchKeys;
    std::unordered_map<std::string, std::string> NamesByKey;
    std::vector<uint8_t> TermChars;

    // ---- carving hooks ----
    bool AddDeletedRecords() override;
    void OnRowCarved(SCarvedRow* row, const SCarvedCell& cell) override;
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override;

private:
    // A book of its own over the file at path, carving on one thread, for a caller that judges one
    // of its passes alone (steps: what Parse reads before that pass, then the pass).
    template <class Steps>
    static bool CarveWithOwnBook(const std::string& path, Steps steps);
    // The first contact of the engine's list with that phone, null when none; built from the list
    // when first asked and kept up to date by AddRecovered.
    SContact* FindContact(const std::string& phone);
    // Puts a recovered contact at the head of the engine's list.
    void AddRecovered(SContact* contact);

    // Whether a carved index row (its docid, name and numbers) is an old copy of a live person.
    bool IsCopyOfLivePerson(int64_t docId, const std::string& name, const std::vector<std::string>& pieces);

    std::unordered_map<std::string, SContact*> ContactByPhone;
    bool ContactIndexBuilt = false;
    std::unordered_map<const SCarvedRow*, int64_t> RowIds;             // docids of index rows carved from cells
    std::unordered_map<const SCarvedRow*, int64_t> PersonRowIds;       // row ids of carved person cells
    std::unordered_map<const SCarvedRow*, SCarvedCell> BlockRowCells;  // blocks of the free-block pass's rows
    int PersonGuidColumn = -1;          // during the free-block pass of the persons (-2 until looked up)
    bool KeepNamedBlockRows = false;    // the free-block pass also takes rows named by SearchKeys
    std::vector<uint64_t> SchemaRoots;  // every tree's root page (ReadGuidIndex)
    int64_t PersonRoot = 0;             // the person table's root page (ReadGuidIndex)
    std::unordered_map<int64_t, const std::string*> LiveNames;                 // by person
    std::unordered_map<int64_t, std::vector<const std::string*>> LiveNumbers;  // by person
    bool LivePersonsIndexed = false;
};
