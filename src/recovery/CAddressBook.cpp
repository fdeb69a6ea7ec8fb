#include "CAddressBook.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <vector>

#include "CAddressBookNames.h"
#include "LiveValues.h"
#include "backup/CHelpers.h"

namespace {

// The integer serial types 1 to 6 (the constants 0 and 1 have kinds of their own).
constexpr uint32_t kIntegers = KindBit(KIND_INT8) | KindBit(KIND_INT16) | KindBit(KIND_INT24) | KindBit(KIND_INT32) |
                               KindBit(KIND_INT48) | KindBit(KIND_INT64);

// The multi-value columns of a carved row: only phone numbers (property 3) of a real person.
std::vector<SColumnRule> PhoneValueRules()
{
    return {
        RuleRowIdAlias("UID"),
        RuleCustom("record_id", kIntegers | KindBit(KIND_ONE),
                   [](EValueKind kind, int64_t& value, std::string&) {
                       return (kind == KIND_ONE || (kind >= KIND_INT8 && kind <= KIND_INT64)) &&
                              static_cast<int32_t>(value) != 0;
                   }),
        RuleCustom("property", kIntegers | KindBit(KIND_REAL),
                   [](EValueKind kind, int64_t& value, std::string&) {
                       return IsNumberKind(kind) && static_cast<int32_t>(value) == kPropertyPhone;
                   }),
        RuleNumber("identifier"),
        RuleNumber("label"),
        RuleCustom("value", KINDS_TEXT_OR_BLOB,
                   [](EValueKind kind, int64_t&, std::string& text) {
                       if (!IsTextKind(kind) || text.empty()) return false;
                       text = CAddressBook::ContactPhoneNumber(text);
                       return text.size() >= 3;
                   }),
        RuleUuid("guid", KINDS_TEXT_OR_BLOB),
    };
}

// The phone text of an index row: the person's numbers as the address book shows them. Besides
// digits, "+", spaces, "-" and "?", numbers are written with parentheses round the area code,
// dots or slashes between groups, and the dial characters "*", "#", "," (pause) and ";" (wait).
// Letters stand only in numbers written with letters (IsVanityNumber, between spaces); any other
// sign means the text is no phone text. At least 3 digits are needed, and every parenthesis is
// closed (a text cut inside one is what is left of a damaged row).
bool IsIndexPhoneText(std::string_view text)
{
    int digits = 0;
    bool open = false;
    size_t token = 0;  // where the piece between spaces starts
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (c == ' ') {
            const std::string_view piece = text.substr(token, i - token);
            if (std::any_of(piece.begin(), piece.end(), IsAsciiLetter) && !CAddressBook::IsVanityNumber(piece))
                return false;
            token = i + 1;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '(' || c == ')') {
            if (open != (c == ')')) return false;
            open = !open;
        } else if (!IsAsciiLetter(c) && std::string_view("+-?./*#,;").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return digits >= 3 && !open;
}

// A short service number ("550" .. "559") stands alone.
bool IsServiceNumber(const std::string& piece) { return piece.size() == 3 && piece[0] == '5' && piece[1] == '5'; }

size_t DigitCount(std::string_view s)
{
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Whether a piece, already normalised, is a group of digits that the raw piece behind it
// continues, unless a "+" starts a new number: a short piece (no service number) that makes at
// most 12 characters with it; or a number written with its country code ("+1 919-300-4000",
// "+44 20 7946 0958", "+49 151 12345678", international) that stays within the 15 digits a
// number has at most: a country code takes any group, a longer piece groups of up to 4 digits,
// and a number of the North American plan ends at its 11 digits. A group in parentheses starts
// the next number's area code unless only a country code stands before it.
bool JoinsNext(const std::string& piece, const std::string& nextRaw, bool international)
{
    if (nextRaw.find('+') != std::string::npos || IsServiceNumber(piece)) return false;
    if (piece.size() < 8 && piece.size() + nextRaw.size() <= 12) return true;
    if (!international) return false;
    const size_t digits = DigitCount(nextRaw);
    if (digits == 0 || piece.size() + digits > 15) return false;
    if (piece.size() <= 3) return true;  // the country code alone
    if (nextRaw[0] == '(' || (piece[0] == '1' && piece.size() >= 11)) return false;
    return piece.size() < 8 || digits <= 4;
}

// A raw piece with the letters of a number written with letters turned into their digits.
std::string PieceDigits(const std::string& raw)
{
    return NormalizedPhoneNumber(CAddressBook::IsVanityNumber(raw) ? CAddressBook::KeypadDigits(raw) : raw);
}

// Whether the raw piece q repeats the number piece (the same number written in another form):
// their ends agree in up to 7 characters, and that end stands in the piece nowhere before.
bool IsVariant(const std::string& piece, const std::string& q)
{
    const size_t li = piece.size();
    const size_t lj = q.size();
    size_t k;
    if (li < lj) k = li < 8 ? li - 1 : 7;
    else k = lj == 0 ? 0 : lj - 1;
    return piece.find(q.substr(lj - k)) == li - k && k > 0;
}

// The search-index columns, named for the columns the table declares (the phone and e-mail columns
// move by one between address-book generations).
std::vector<SColumnRule> IndexRules(const CRecordList<SColumnDef>& columns)
{
    constexpr uint32_t kTextOrNull = KindBit(KIND_TEXT) | KindBit(KIND_NULL);
    std::vector<SColumnRule> rules;
    int index = 0;
    for (const SColumnDef* c = columns.GetHead(); c; c = c->Next, ++index) {
        const std::string& name = c->Name;
        if (name == "c0First" || name == "c1Last") {
            rules.push_back(RuleKinds(name, kTextOrNull | KindBit(KIND_BLOB)));
        } else if (name == "c15Phone" || name == "c16Phone") {
            rules.push_back(RuleCustom(name, KINDS_TEXT, [](EValueKind kind, int64_t&, std::string& text) {
                return kind == KIND_TEXT && !text.empty() && IsIndexPhoneText(text);
            }));
        } else if (name == "c16Email" || name == "c17Email" || index > 0) {
            rules.push_back(RuleKinds(name, kTextOrNull));
        }
        // The first column (the document id, stored as NULL) takes any value: a row carved from a
        // free block does not decode it.
    }
    return rules;
}

// The person columns a carved row is judged by: the row id's alias as NULL (SQLite stores it so
// in every record: a free-block reading that takes another serial type for column 0's is askew,
// each column read with its neighbour's type), the name as text or NULL, the kind and dates as
// numbers. The rest of the row only has to decode.
std::vector<SColumnRule> PersonColumnRules()
{
    constexpr uint32_t kTextOrNull = KindBit(KIND_TEXT) | KindBit(KIND_NULL);
    std::vector<SColumnRule> rules = {RuleKinds("ROWID", KindBit(KIND_NULL)), RuleKinds("First", kTextOrNull),
                                      RuleKinds("Last", kTextOrNull)};
    AddNumberRules(rules, {"Kind", "CreationDate", "ModificationDate", "StoreID", "FirstSortLanguageIndex",
                           "LastSortLanguageIndex", "PersonLink", "IsPreferredName"});
    return rules;
}

// A text column of a carved row: its whole stored text, sound to its end, into text; false for a
// text cut short (at a NUL that a later free block's header wrote into it) or written over in part,
// and for a number. NULL gives "" and true.
bool WholeText(const SCarvedRow& row, int column, std::string& text)
{
    text.clear();
    if (row.Kind(column) == KIND_NULL) return true;
    if (!IsTextKind(row.Kind(column))) return false;
    const std::string_view bytes = row.Blob(column);
    if (!row.Whole(column) || SoundTextLength(bytes) != bytes.size()) return false;
    text.assign(bytes);
    return true;
}

template <typename T>
std::unordered_map<int64_t, const std::string*> FirstByRecordId(const CRecordList<T>& list)
{
    std::unordered_map<int64_t, const std::string*> first;
    for (const T* r = list.GetHead(); r; r = r->Next) first.emplace(r->RecordId, &r->Value);
    return first;
}

// The text of a person in a map by row id (the text or a pointer to it); "" when it has none.
template <typename V>
const std::string& Lookup(const std::unordered_map<int64_t, V>& map, int64_t id)
{
    static const std::string empty;
    auto it = map.find(id);
    if (it == map.end()) return empty;
    if constexpr (std::is_pointer_v<V>) return *it->second;
    else return it->second;
}

}  // namespace

CAddressBook::CAddressBook(const SParserContext& context, CScanResults& results) : CCategoryParser(context, results)
{
    SetColumnRules(kMultiValueTable, MultiValueRules());
    SetColumnRules(kPersonTable, PersonRules());
}

CAddressBook::~CAddressBook() = default;

std::vector<SColumnRule> CAddressBook::MultiValueRules() { return PhoneValueRules(); }

std::vector<SColumnRule> CAddressBook::PersonRules() { return PersonColumnRules(); }

void CAddressBook::AddSearchRules(std::vector<SColumnRule>& rules, const CRecordList<SColumnDef>& declared)
{
    std::vector<SColumnRule> more = IndexRules(declared);
    rules.insert(rules.end(), more.begin(), more.end());
}

SCarveOptions CAddressBook::PersonCellOptions()
{
    // A cell read with its own header keeps the person's row id: the whole file is carved for
    // those.
    SCarveOptions options;
    options.FreeBlocks = false;
    return options;
}

SCarveOptions CAddressBook::MultiValueOptions() { return SCarveOptions(); }

SCarveOptions CAddressBook::SearchOptions()
{
    // A row written later whose cell begins among an index row's values (or a cell freed later
    // that left its block header there) took the bytes from there on: the row keeps only the
    // columns stored before them. Its name lies ahead of its numbers, so a row that lost its
    // phone text gives no contact, and one that lost only its address gives its numbers without.
    SCarveOptions options;
    options.ProgressStep = 7;
    options.LaterWrite = ELaterWrite::ColumnsBefore;
    return options;
}

template <class Steps>
bool CAddressBook::CarveWithOwnBook(const std::string& path, Steps steps)
{
    const SParserContext context;
    CScanResults results;
    CAddressBook book(context, results);
    book.DbPath = path;
    book.CarveThreads = 1;
    return steps(book);
}

bool CAddressBook::CarvePersons(const std::string& path, const std::string& /*table*/, bool /*readLive*/,
                                ICarveReporter* listener)
{
    return CarveWithOwnBook(path, [listener](CAddressBook& book) {
        book.CarveReporter = listener;
        // What Parse reads before its passes: the cells' persons are told from the live ones by it.
        book.ReadMultiValues();
        book.ReadPersons();
        return book.ParseDeletedPersons();
    });
}

bool CAddressBook::CarveSearchIndex(const std::string& path, const std::string& /*table*/, bool /*readLive*/,
                                    ICarveReporter* listener)
{
    return CarveWithOwnBook(path, [listener](CAddressBook& book) {
        book.ReadLiveNumbers();
        if (!book.ParseDeletedMultiValues()) return false;
        book.CarveReporter = listener;
        return book.ParseDeletedSearchContent();
    });
}

SParseReport CAddressBook::Parse()
{
    Phones.RemoveAll();
    Emails.RemoveAll();
    Names.RemoveAll();
    Images.RemoveAll();
    Organizations.RemoveAll();
    LivePersonIds.clear();
    LiveGuids.clear();
    LiveGuidsRead = false;
    DeletedNames.clear();
    DeletedOrganizations.clear();
    DeletedWithNumbers.clear();
    ContactByPhone.clear();
    ContactIndexBuilt = false;
    if (!ResolveDatabase(kContactsCategory, kAddressBookFolder, "AddressBookImages.sqlitedb")) return Refused();
    ImageDbPath = DbPath;
    ResolveDatabase(kContactsCategory, kAddressBookFolder, "AddressBook.sqlitedb");

    // Each reader stands on its own: names and photos still count when the phone numbers cannot
    // be read, and a database SQL cannot read may still be carved.
    const bool ok = ReadLiveNumbers();
    ReadPersons();
    ReadImages();

    // Live contacts: one per phone number, and one without a number for a person who has none,
    // with the first e-mail address, name, organisation and photo of the person.
    const auto emails = FirstByRecordId(Emails);
    const auto names = FirstByRecordId(Names);
    const auto organizations = FirstByRecordId(Organizations);
    const auto images = FirstByRecordId(Images);
    // Names by e-mail address, for message and call partners that are addresses: every live
    // address of a named person, whether or not the person has a number.
    for (const SContactEmail* e = Emails.GetHead(); e; e = e->Next) {
        const std::string& name = Lookup(names, e->RecordId);
        if (!name.empty() && IsEmailAddress(NormalizedHandleId(e->Value)))
            Results.Get<CContactNames>().EmailNames.emplace(NormalizedHandleId(e->Value), name);
    }
    auto add = [&](int64_t person, const std::string& phone) {
        auto* c = new SContact;
        c->Phone = phone;
        c->Email = Lookup(emails, person);
        c->Name = Lookup(names, person);
        c->Organization = Lookup(organizations, person);
        c->ImagePath = Lookup(images, person);
        Results.Records<SContact>().AddTail(c);
    };
    // The persons without a number stand among the others in row id order (the numbers come
    // ordered by record id).
    std::vector<int64_t> numberless;
    {
        std::unordered_set<int64_t> withNumber;
        for (const SContactPhone* p = Phones.GetHead(); p; p = p->Next) withNumber.insert(p->RecordId);
        for (const int64_t id : LivePersonIds)
            if (!withNumber.count(id)) numberless.push_back(id);
        std::sort(numberless.begin(), numberless.end());
    }
    size_t next = 0;
    for (const SContactPhone* p = Phones.GetHead(); p; p = p->Next) {
        while (next < numberless.size() && numberless[next] < p->RecordId) add(numberless[next++], std::string());
        add(p->RecordId, p->Value);
    }
    while (next < numberless.size()) add(numberless[next++], std::string());

    // The carving adds what it finds; the run stands on the live numbers.
    ParseDeleted();
    return Finish(ok, true);
}

bool CAddressBook::ReadLiveNumbers()
{
    const bool ok = ReadMultiValues();
    // Without the live numbers, the search index's rows of live people are not known as live
    // either: its carving pass marks the rows of its live cells as live.
    if (UnreadTables.count({DbPath, kMultiValueTable})) UnreadTables.emplace(DbPath, kSearchTable);
    return ok;
}

bool CAddressBook::ReadMultiValues()
{
    auto take = [this](int64_t property, int64_t recordId, std::string value) {
        if (recordId == 0) return;
        if (property == kPropertyPhone) {
            value = ContactPhoneNumber(value);
            if (value.empty()) return;
            auto* r = new SContactPhone;
            r->RecordId = recordId;
            r->Value = std::move(value);
            Phones.AddTail(r);
        } else if (property == kPropertyEmail) {
            if (value.empty()) return;  // an empty address would hide the person's next one
            auto* r = new SContactEmail;
            r->RecordId = recordId;
            r->Value = std::move(value);
            Emails.AddTail(r);
        }
    };
    const std::string clause = "where (property=3 or property=4)";
    // A person's numbers and addresses in the order they were entered (UID), not in whatever order
    // an index hands out equal record ids.
    const std::string sql =
        "select property,record_id,value from \"ABMultiValue\" " + clause + " ORDER BY record_id, UID";
    const bool read = ReadLiveTable(2, kMultiValueTable, clause, sql, [&](sqlite3_stmt* st) {
        if (sqlite3_column_type(st, 0) != SQLITE_INTEGER || sqlite3_column_type(st, 1) != SQLITE_INTEGER) return;
        const int valueType = sqlite3_column_type(st, 2);
        if (valueType != SQLITE_TEXT && valueType != SQLITE_BLOB) return;
        std::string value;
        GetColumnData(st, 2, value, true);
        take(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), std::move(value));
    });
    if (read) return true;
    // SQL could not read the table: its live rows from its cells, in the same order (the UID is
    // the row id).
    struct SValue {
        int64_t RecordId, Uid, Property;
        std::string Value;
    };
    std::vector<SValue> values;
    SetColumnRules(kMultiValueTable, {});  // the carving rules take numbers alone: addresses too here
    ReadLiveCells(kMultiValueTable, [&](const SCarvedRow& r, const SCarvedCell& cell) {
        const CCellValues row(r, {GetColumnIndex("property"), GetColumnIndex("record_id"), GetColumnIndex("value")});
        SValue v{0, cell.RowId, 0, {}};
        if (row.Integer(0, v.Property) && row.Integer(1, v.RecordId) && row.Text(2, v.Value))
            values.push_back(std::move(v));
    });
    SetColumnRules(kMultiValueTable, MultiValueRules());
    std::stable_sort(values.begin(), values.end(), [](const SValue& a, const SValue& b) {
        return std::tie(a.RecordId, a.Uid) < std::tie(b.RecordId, b.Uid);
    });
    for (SValue& v : values) take(v.Property, v.RecordId, std::move(v.Value));
    return false;
}

bool CAddressBook::ReadPersons()
{
    auto take = [this](int64_t rowId, const std::string* last, const std::string* first, std::string organization) {
        if (rowId == 0) return;
        LivePersonIds.insert(rowId);
        if (!organization.empty()) {
            auto* r = new SContactOrganization;
            r->RecordId = rowId;
            r->Value = std::move(organization);
            Organizations.AddTail(r);
        }
        if (!last && !first) return;
        auto* r = new SContactName;
        r->RecordId = rowId;
        r->Value = PersonName(first ? *first : std::string(), last ? *last : std::string());
        Names.AddTail(r);
    };
    const std::string sql = "SELECT ROWID,Last,First,Organization from \"ABPerson\"";
    const bool read = ReadLiveTable(2, "ABPerson", "", sql, [&](sqlite3_stmt* st) {
        if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return;
        const bool hasLast = sqlite3_column_type(st, 1) == SQLITE_TEXT;
        const bool hasFirst = sqlite3_column_type(st, 2) == SQLITE_TEXT;
        std::string last, first, organization;
        if (hasLast) GetColumnData(st, 1, last, true);
        if (hasFirst) GetColumnData(st, 2, first, true);
        if (sqlite3_column_type(st, 3) == SQLITE_TEXT) GetColumnData(st, 3, organization, true);
        take(sqlite3_column_int64(st, 0), hasLast ? &last : nullptr, hasFirst ? &first : nullptr,
             std::move(organization));
    });
    if (read) return true;
    // SQL could not read the table: the names and guids of its live cells (the ROWID is the row
    // id).
    LiveGuidsRead = ReadLiveCells("ABPerson", [&](const SCarvedRow& r, const SCarvedCell& cell) {
        const CCellValues row(r, {GetColumnIndex("Last"), GetColumnIndex("First"), GetColumnIndex("guid"),
                                  GetColumnIndex("Organization")});
        std::string last, first, guid, organization;
        const bool hasLast = row.Text(0, last), hasFirst = row.Text(1, first);
        row.Text(3, organization);
        take(cell.RowId, hasLast ? &last : nullptr, hasFirst ? &first : nullptr, std::move(organization));
        if (row.Text(2, guid)) LiveGuids.insert(std::move(guid));
    });
    return false;
}

std::string CAddressBook::PhotoFolder() const
{
    const std::string& folder = Ctx.WorkFolder;
    return folder.empty() ? std::string() : folder + "contact/";
}

bool CAddressBook::ReadImages()
{
    const std::string folder = PhotoFolder();
    bool folderReady = false;
    const std::string sql = "SELECT record_id,data from \"ABFullSizeImage\"";
    // The live read works on DbPath: point it at the photo database for this one read.
    const std::string mainPath = DbPath;
    DbPath = ImageDbPath;
    auto save = [&](int64_t recordId, const void* data, size_t size) {
        if (recordId == 0 || !data || size == 0 || folder.empty()) return;
        if (!folderReady) {
            // Made with the process's umask, like any folder of the user's programs.
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            folderReady = std::filesystem::is_directory(folder, ec);
            if (!folderReady) return;
        }
        const std::string path = folder + std::to_string(recordId) + ".jpg";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        const bool written = std::fwrite(data, size, 1, f) == 1;
        if (std::fclose(f) != 0 || !written) {
            std::remove(path.c_str());  // no half photo
            return;
        }
        auto* r = new SContactImage;
        r->RecordId = recordId;
        r->Value = path;
        Images.AddTail(r);
    };
    const bool ok = ReadLiveTable(2, "ABFullSizeImage", "", sql, [&](sqlite3_stmt* st) {
        if (sqlite3_column_type(st, 0) != SQLITE_INTEGER || sqlite3_column_type(st, 1) != SQLITE_BLOB) return;
        const int size = sqlite3_column_bytes(st, 1);
        if (size > 0) save(sqlite3_column_int64(st, 0), sqlite3_column_blob(st, 1), static_cast<size_t>(size));
    });
    if (!ok) {
        // SQL could not read the table: the photos of its live cells.
        ReadLiveCells("ABFullSizeImage", [&](const SCarvedRow& r, const SCarvedCell&) {
            const int recordId = GetColumnIndex("record_id"), data = GetColumnIndex("data");
            int64_t id = 0;
            if (!CCellValues(r, {recordId}).Integer(0, id) || data < 0 || r.Kind(data) != KIND_BLOB) return;
            const std::string_view bytes = r.Blob(data);
            save(id, bytes.data(), bytes.size());
        });
    }
    DbPath = mainPath;
    return ok;
}

bool CAddressBook::ParseDeleted()
{
    // The names of deleted persons first: the numbers carved next find theirs by record id.
    ParseDeletedPersons();
    const bool ok = ParseDeletedMultiValues();
    if (ok) ParseDeletedSearchContent();
    // Only once every number found has been given its person.
    if (ok && !StopRequested()) AddDeletedPersonsWithoutNumber();
    return ok;
}

bool CAddressBook::ParseDeletedPersons()
{
    DeletedNames.clear();
    DeletedOrganizations.clear();
    PersonRowIds.clear();
    CellGuids.clear();
    {
        CReadOnlyDb db(DbPath);
        ReadGuidIndex(db);
        ReadSearchTerms(db);
    }
    const bool ok = CCommonInterFace::ParseDeleted(kPersonTable, PersonCellOptions());
    const bool readings =
        std::any_of(GuidReadings.begin(), GuidReadings.end(), [](const auto& r) { return !r.second.empty(); });
    // The rows of free blocks name persons through their guids, and through the search index's
    // terms the persons the cells left unnamed.
    KeepNamedBlockRows = ok && SearchTermsUnnamed();
    if (!ok || !(readings || KeepNamedBlockRows) || !ParsePersonFreeBlocks()) ResolveGuidRowIds();
    KeepNamedBlockRows = false;
    if (ok && !StopRequested()) NameBySearchTerms();
    return ok;
}

bool CAddressBook::KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell)
{
    if (TableName != kPersonTable) return true;
    if (row.Live) return DropRow(ERefusal::LiveCopy);
    // The free-block pass takes the rows of free blocks whose guid the guid index gives a row id
    // (the cells were the cell pass's).
    if (PersonGuidColumn != -1) {
        if (cell.Flag == 0) return DropRow(ERefusal::OtherPass);
        if (PersonGuidColumn == -2) PersonGuidColumn = GetColumnIndex("guid");
        const int g = PersonGuidColumn;
        if (g >= 0 && row.Kind(g) == KIND_TEXT && row.Whole(g)) {
            auto r = GuidReadings.find(row.Text(g));
            if (r != GuidReadings.end() && !r->second.empty()) return true;
        }
        // A named row may give the name of a person the index's terms tell.
        if (!KeepNamedBlockRows) return DropRow(ERefusal::NoName);
        const int first = GetColumnIndex("First"), last = GetColumnIndex("Last");
        return (first >= 0 && row.Kind(first) == KIND_TEXT) || (last >= 0 && row.Kind(last) == KIND_TEXT) ||
               DropRow(ERefusal::NoName);
    }
    // A person still in the address book is named by its live row; the row ids of persons are
    // never given again (AUTOINCREMENT), so any other row id is a deleted person's.
    if (cell.RowId <= 0) return DropRow(ERefusal::ParserRefused);
    return !LivePersonIds.count(cell.RowId) || DropRow(ERefusal::LiveCopy);
}

bool CAddressBook::AddDeletedPersons()
{
    const int first = GetColumnIndex("First");
    const int last = GetColumnIndex("Last");
    if (first < 0 || last < 0) return false;
    const int guid = GetColumnIndex("guid");
    const int organization = GetColumnIndex("Organization");
    // The row ids the guid index gives one guid alone (a cell's lead that says otherwise was read
    // from bytes that are not its own).
    std::unordered_map<int64_t, const std::string*> indexOwner;
    if (!PersonRowIds.empty())
        for (const auto& [g, ids] : GuidReadings)
            if (ids.size() == 1) indexOwner.emplace(ids[0], &g);
    std::string firstText, lastText, key, organizationText;
    ForEachCarvedRow([&](const SCarvedRow* row) {
        int64_t person = 0;
        const bool named = WholeText(*row, first, firstText) && WholeText(*row, last, lastText);
        // Every name read whole, by the key the search index would give it: a key of two names
        // names no one.
        if (named && !SearchKeys.empty() && (!firstText.empty() || !lastText.empty()) &&
            SearchKeyOf(firstText, lastText, key)) {
            const std::string name = PersonName(firstText, lastText);
            auto [it, added] = NamesByKey.emplace(key, name);
            if (!added && it->second != name) it->second.clear();
        }
        if (auto id = PersonRowIds.find(row); id != PersonRowIds.end()) {
            person = id->second;
            // A cell of a deleted person keeps both its row id and its guid; unless the guid index
            // gives its guid other row ids only, or gives its row id to another guid alone while
            // none of its guid's entries allows it. Then its lead was not the row's own: the bytes
            // a cell is read from at an offset inside a free block may be a stale block header
            // (a block SQLite wrote over a cell's lead, taken since into the block before it),
            // which can read as a lead with another row id.
            if (row->Kind(guid) == KIND_TEXT && row->Whole(guid) && IsGuidText(row->Text(guid))) {
                const std::string own = row->Text(guid);
                const auto r = GuidReadings.find(own);
                const bool allowed =
                    r != GuidReadings.end() && std::find(r->second.begin(), r->second.end(), person) != r->second.end();
                if (!allowed) {
                    if (r != GuidReadings.end() && !r->second.empty()) return;
                    if (auto o = indexOwner.find(person); o != indexOwner.end() && *o->second != own) return;
                }
                CellGuids.emplace_back(person, own);
            }
        } else {
            // A row from a free block: its person by its guid. A text stored before the guid and
            // cut short by a NUL was written over by a later cell, whose bytes may run on over
            // the guid: such a guid is not shown to be the row's own (it may be the later
            // person's, behind this one's name).
            for (int i = 0; i < guid; ++i)
                if (row->Kind(i) == KIND_TEXT && !row->Whole(i)) return;
            auto id2 = GuidRowIds.find(row->Text(guid));
            if (id2 == GuidRowIds.end()) return;
            person = id2->second;
        }
        // Two readings of one person that disagree (a name changed before the person was deleted,
        // or a text written over that still reads whole) name it with neither.
        auto agree = [person](std::unordered_map<int64_t, std::string>& map, const std::string& text) {
            auto [it, added] = map.emplace(person, text);
            if (!added && it->second != text) it->second.clear();
        };
        // A reading whose text is not whole (a later cell wrote over some of it) tells nothing of
        // it: another reading of the person (a copy on another page) may still give it.
        if (organization >= 0 && WholeText(*row, organization, organizationText))
            agree(DeletedOrganizations, organizationText);
        if (named) agree(DeletedNames, PersonName(firstText, lastText));
    });
    return true;
}

bool CAddressBook::ParseDeletedMultiValues()
{
    // A number holds no NUL: the digits before a cut are no number of anyone's.
    OwnTextTest = TextNotCutShort;
    const bool ok = CCommonInterFace::ParseDeleted(kMultiValueTable, MultiValueOptions());
    OwnTextTest = nullptr;
    return ok;
}

bool CAddressBook::ParseDeletedSearchContent()
{
    RowIds.clear();
    LivePersonsIndexed = false;
    // The rules follow the columns this generation declares.
    if (GetTableColumns(DbPath, kSearchTable) > 0) {
        std::vector<SColumnRule> rules;
        AddSearchRules(rules, Columns);
        SetColumnRules(kSearchTable, std::move(rules));
    }
    return CCommonInterFace::ParseDeleted(kSearchTable, SearchOptions());
}

void CAddressBook::OnRowCarved(SCarvedRow* row, const SCarvedCell& cell)
{
    // A row of the index keeps its docid (the rowid) only in a cell of its own.
    if (cell.Flag == 0 && TableName == kSearchTable) RowIds[row] = cell.RowId;
    if (TableName == kPersonTable && cell.Flag == 0) PersonRowIds[row] = cell.RowId;
    if (TableName == kPersonTable && cell.Flag != 0 && PersonGuidColumn != -1) BlockRowCells[row] = cell;
}

bool CAddressBook::IsCopyOfLivePerson(int64_t docId, const std::string& name, const std::vector<std::string>& pieces)
{
    if (!LivePersonsIndexed) {
        LiveNames = FirstByRecordId(Names);
        LiveNumbers.clear();
        for (const SContactPhone* p = Phones.GetHead(); p; p = p->Next) LiveNumbers[p->RecordId].push_back(&p->Value);
        LivePersonsIndexed = true;
    }
    auto numbers = LiveNumbers.find(docId);
    const bool named = LiveNames.count(docId) != 0;
    if (!named && numbers == LiveNumbers.end()) return false;  // no live person of that row id
    if (Lookup(LiveNames, docId) != name) return false;
    for (const std::string& piece : pieces) {
        bool live = false;
        if (numbers != LiveNumbers.end())
            for (const std::string* number : numbers->second) live = live || SamePhoneNumber(piece, *number);
        if (!live) return false;
    }
    return true;
}

bool CAddressBook::SamePhoneNumber(std::string_view a, std::string_view b)
{
    if (a == b) return true;
    // The same number with or without a country code or trunk prefix: the longer ends with the
    // shorter, which holds at least a whole local number.
    if (a.size() > b.size()) std::swap(a, b);
    return a.size() >= 7 && b.substr(b.size() - a.size()) == a;
}

std::string CAddressBook::PersonName(std::string_view first, std::string_view last)
{
    if (first.empty() || last.empty()) return std::string(first.empty() ? last : first);
    // Chinese, Japanese and Korean names are written family name first, with nothing between.
    if (HoldsCjk(first) || HoldsCjk(last)) return std::string(last) + std::string(first);
    return std::string(first) + " " + std::string(last);
}

bool CAddressBook::AddDeletedRecords()
{
    if (TableName == kMultiValueTable) return AddDeletedPhones();
    if (TableName == kSearchTable) return AddDeletedSearchContacts();
    if (TableName == kPersonTable) return AddDeletedPersons();
    return true;
}

SContact* CAddressBook::FindContact(const std::string& phone)
{
    if (!ContactIndexBuilt) {
        ContactByPhone.clear();
        for (SContact* c = Results.First<SContact>(); c; c = c->Next) ContactByPhone.emplace(c->Phone, c);
        ContactIndexBuilt = true;
    }
    auto it = ContactByPhone.find(phone);
    return it == ContactByPhone.end() ? nullptr : it->second;
}

void CAddressBook::AddRecovered(SContact* contact)
{
    Results.Records<SContact>().AddHead(contact);
    // It now stands first, so it is the one a lookup of its phone finds.
    if (ContactIndexBuilt) ContactByPhone[contact->Phone] = contact;
}

bool CAddressBook::AddDeletedPhones()
{
    const int v = GetColumnIndex("value");
    const int r = GetColumnIndex("record_id");
    if (v < 0 || r < 0) return false;
    // A carved number of a person who is still in the address book takes that person's name and
    // organisation; one of a deleted person those of the person's carved row.
    const auto names = FirstByRecordId(Names);
    const auto organizations = FirstByRecordId(Organizations);
    ForEachCarvedRow([&](const SCarvedRow* row) {
        if (!row->HasText(v)) return;
        const int64_t person = IsNumberKind(row->Kind(r)) ? static_cast<int32_t>(row->Value(r)) : -1;
        if (person != -1) DeletedWithNumbers.insert(person);
        const std::string phone = row->Text(v);
        if (FindContact(phone)) return;
        auto* c = new SContact;
        c->Deleted = !row->Live;
        c->Phone = phone;
        if (LivePersonIds.count(person)) {
            c->Name = Lookup(names, person);
            c->Organization = Lookup(organizations, person);
        } else if (person != -1) {
            c->Name = Lookup(DeletedNames, person);
            c->Organization = Lookup(DeletedOrganizations, person);
        }
        AddRecovered(c);
    });
    return true;
}

bool CAddressBook::AddDeletedSearchContacts()
{
    const int first = GetColumnIndex("c0First");
    const int last = GetColumnIndex("c1Last");
    int phone = GetColumnIndex("c15Phone");
    if (phone < 0) phone = GetColumnIndex("c16Phone");
    int email = GetColumnIndex("c16Email");
    if (email < 0) email = GetColumnIndex("c17Email");
    if (first < 0 || last < 0 || phone < 0 || email < 0) return false;
    const int organization = GetColumnIndex("c6Organization");

    std::vector<std::string> pieces;
    std::string mail, firstText, lastText, company;
    ForEachCarvedRow({.Step = 4, .RowStep = 8}, [&](const SCarvedRow* row) {
        // A phone text holds no NUL: one cut short of its stored size was partly overwritten.
        if (!row->HasText(phone) || !row->Whole(phone)) return;
        // A text that begins with a NUL is no text of the index: the row was read from bytes that
        // are not its own (serial types taken from the zeros of an older row's header).
        for (int i = 0; i < row->ColumnCount; ++i)
            if (row->Kind(i) == KIND_TEXT && row->Sizes[i] > 0 && row->Text(i)[0] == '\0') return;
        // So was a name or an address that is not whole: the numbers are delivered without it.
        if (!WholeText(*row, email, mail)) mail.clear();
        if (organization < 0 || !WholeText(*row, organization, company)) company.clear();
        std::string name;
        if (WholeText(*row, first, firstText) && WholeText(*row, last, lastText))
            name = PersonName(firstText, lastText);
        if (SplitPhoneText(row->Text(phone), pieces) == 0) return;
        // The index row of a person still in the address book (its docid, the same name) that
        // lists only the person's numbers is an old copy of the live person, no deleted contact.
        auto rowId = RowIds.find(row);
        if (rowId != RowIds.end()) DeletedWithNumbers.insert(rowId->second);
        if (rowId != RowIds.end() && IsCopyOfLivePerson(rowId->second, name, pieces)) return;
        for (const std::string& piece : pieces) {
            if (SContact* known = FindContact(piece)) {
                // A live contact is never changed; a recovered one may learn its name, organisation
                // and address.
                if (known->Deleted) {
                    if (known->Name.empty() && !name.empty()) known->Name = name;
                    if (known->Organization.empty() && !company.empty()) known->Organization = company;
                    if (known->Email.empty() && !mail.empty()) known->Email = mail;
                }
                continue;
            }
            auto* c = new SContact;
            c->Deleted = !row->Live;
            c->Phone = piece;
            c->Name = name;
            c->Organization = company;
            c->Email = mail;
            AddRecovered(c);
        }
    });
    return true;
}

void CAddressBook::AddDeletedPersonsWithoutNumber()
{
    std::vector<int64_t> persons;
    for (const auto* map : {&DeletedNames, &DeletedOrganizations})
        for (const auto& [person, text] : *map)
            if (!text.empty() && !DeletedWithNumbers.count(person) && !LivePersonIds.count(person))
                persons.push_back(person);
    std::sort(persons.begin(), persons.end());
    persons.erase(std::unique(persons.begin(), persons.end()), persons.end());
    if (persons.empty()) return;
    // The names and organisations the list shows already: a person deleted and written again (a
    // sync writes every card anew) is there under its new row id.
    std::unordered_set<std::string> names, organizations;
    for (const SContact* c = Results.First<SContact>(); c; c = c->Next) {
        if (!c->Name.empty()) names.insert(c->Name);
        else if (!c->Organization.empty()) organizations.insert(c->Organization);
    }
    for (const int64_t person : persons) {
        const std::string& name = Lookup(DeletedNames, person);
        const std::string& organization = Lookup(DeletedOrganizations, person);
        const bool shown = name.empty() ? !organizations.insert(organization).second : !names.insert(name).second;
        if (shown) continue;
        auto* c = new SContact;
        c->Deleted = true;
        c->Name = name;
        c->Organization = organization;
        AddRecovered(c);
    }
}

bool CAddressBook::IsVanityNumber(std::string_view text)
{
    size_t letters = 0, digits = 0, run = 0;  // run: the letters of the word being read
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') {
            if (digits == 0) return false;  // a word, not a number
            ++letters;
            ++run;
            continue;
        }
        // A word of one letter, or one that runs into digits, is no word of a number written with
        // letters ("4E28-86A5" is hexadecimal).
        if (run == 1 || (run > 0 && c >= '0' && c <= '9')) return false;
        run = 0;
        if (c >= '0' && c <= '9') ++digits;
        else if (std::string_view("+-.()/").find(c) == std::string_view::npos) return false;  // lower case: words
    }
    return run != 1 && letters > 0 && letters + digits >= 7 && letters + digits <= 15;
}

std::string CAddressBook::KeypadDigits(std::string_view text)
{
    // The letters of a phone's keypad: ABC 2, DEF 3, GHI 4, JKL 5, MNO 6, PQRS 7, TUV 8, WXYZ 9.
    static constexpr char kKeys[] = "22233344455566677778889999";
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = kKeys[c - 'a'];
        else if (c >= 'A' && c <= 'Z') c = kKeys[c - 'A'];
    }
    return out;
}

std::string CAddressBook::ContactPhoneNumber(std::string_view value)
{
    return NormalizedPhoneNumber(IsVanityNumber(value) ? KeypadDigits(value) : std::string(value));
}

int CAddressBook::SplitPhoneText(const char* text, std::vector<std::string>& pieces)
{
    pieces.clear();
    if (!text) return 0;
    // The raw pieces between spaces are taken in order, each once (a walk that erased pieces from
    // the list would cost the square of their number on a long text): a piece is normalised, may
    // take the raw pieces behind it in, drops those behind it that repeat it, and is kept.
    // Numbers written with letters ("1-800-MY-APPLE") count by the keypad's digits.
    std::vector<std::string> raw;
    SplitString(text, " ", raw);
    size_t next = 0;  // the first raw piece not taken yet
    while (next < raw.size()) {
        const bool international = !raw[next].empty() && raw[next][0] == '+';
        std::string piece = std::move(raw[next++]);
        bool keep = true;
        for (;;) {
            piece = PieceDigits(piece);
            if (piece.empty()) {
                keep = false;
                break;
            }
            if (IsServiceNumber(piece)) break;
            // A group of digits: the rest of the number follows, unless a "+" starts a new one.
            if (next < raw.size() && JoinsNext(piece, raw[next], international)) {
                piece += raw[next++];
                continue;  // normalise the joined piece again; it may join the next one too
            }
            // The same number written again right behind it (with a country code, or shortened)
            // ends with the same digits.
            while (next < raw.size()) {
                // A group that the pieces behind it continue is judged as the whole number they
                // make together: its own digits may be no more than a country code ("+44") that
                // the number before happens to end with.
                const std::string& q = raw[next];
                const bool plus = !q.empty() && q[0] == '+';
                size_t used = 1;
                const std::string alone = PieceDigits(q);
                std::string whole = alone;
                while (!whole.empty() && next + used < raw.size() && JoinsNext(whole, raw[next + used], plus))
                    whole = PieceDigits(whole + raw[next + used++]);
                if (IsVariant(piece, used > 1 ? whole : q)) {
                    next += used;
                    continue;
                }
                // ... unless the groups behind it start the next number: a repeat in full (the
                // number without its area code, as phones list it last) repeats the number alone.
                if (used > 1 && alone.size() >= 5 && IsVariant(piece, IsVanityNumber(q) ? alone : q)) {
                    ++next;
                    continue;
                }
                break;
            }
            break;
        }
        if (keep) pieces.push_back(std::move(piece));
    }
    return static_cast<int>(pieces.size());
}

void CContactNames::ClearIndex()
{
    IndexStamp = SListStamp{};
    Index = {};
    EmailIndex = {};
}

const char* CContactNames::Find(const CRecordList<SContact>& contacts, const char* phone)
{
    if (!phone || !*phone) return nullptr;
    const SListStamp now = SListStamp::Of(contacts);
    if (!(now == IndexStamp)) {
        Index.clear();
        EmailIndex.clear();
        for (const SContact* c = contacts.GetHead(); c; c = c->Next) {
            if (!c->Phone.empty()) Index.emplace(c->Phone, c);  // the first one wins
            if (!c->Email.empty()) {
                std::string address = NormalizedHandleId(c->Email);
                if (IsEmailAddress(address)) EmailIndex.emplace(std::move(address), c);
            }
        }
        IndexStamp = now;
    }
    const std::string address = std::strchr(phone, '@') ? NormalizedHandleId(phone) : std::string();
    if (IsEmailAddress(address)) {
        auto named = EmailNames.find(address);
        if (named != EmailNames.end()) return named->second.c_str();
        auto it = EmailIndex.find(address);
        if (it == EmailIndex.end()) return nullptr;
        if (NormalizedHandleId(it->second->Email) == address) return it->second->Name.c_str();
        IndexStamp = SListStamp{};  // changed since it was indexed
        for (const SContact* c = contacts.GetHead(); c; c = c->Next)
            if (!c->Email.empty() && NormalizedHandleId(c->Email) == address) return c->Name.c_str();
        return nullptr;
    }
    auto it = Index.find(phone);
    if (it == Index.end()) return nullptr;
    if (it->second->Phone == phone) return it->second->Name.c_str();
    // A record changed after it was indexed: answer by walking, and index afresh next time.
    IndexStamp = SListStamp{};
    for (const SContact* c = contacts.GetHead(); c; c = c->Next)
        if (c->Phone == phone) return c->Name.c_str();
    return nullptr;
}

const char* FindContactName(CScanResults& results, const char* phone)
{
    return results.Get<CContactNames>().Find(results.Records<SContact>(), phone);
}
