// The contacts parser end to end through the scan engine, on address books of four generations:
// live contacts with names, first e-mail addresses and photos; numbers recovered from deleted
// multi-value rows and from the deleted rows of the full-text index; the order of the list; photos
// in the work folder and the backup left as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>

#include "CAddressBook.h"
#include "BackupBuilder.h"
#include "CarverInternals.h"
#include "PhoneAppFixtures.h"
#include "WorkFolder.h"
#include "WorkTime.h"

using namespace phonetest;

namespace {

struct Contact {
    bool Deleted;
    std::string Phone, Name, Email, ImagePath;
    bool operator==(const Contact&) const = default;
    bool operator<(const Contact& o) const { return Phone < o.Phone; }
};

std::ostream& operator<<(std::ostream& os, const Contact& c)
{
    return os << "{" << (c.Deleted ? "deleted " : "live ") << c.Phone << " '" << c.Name << "' '" << c.Email << "' '"
              << c.ImagePath << "'}";
}

std::vector<Contact> ContactsOf(const CScanManager& engine)
{
    std::vector<Contact> out;
    for (const SContact* c = engine.First<SContact>(); c; c = c->Next)
        out.push_back({c->Deleted, c->Phone, c->Name, c->Email, c->ImagePath});
    return out;
}

// The deleted contacts, by phone number.
std::vector<Contact> DeletedContactsOf(const CScanManager& engine)
{
    std::vector<Contact> deleted;
    for (const Contact& c : ContactsOf(engine))
        if (c.Deleted) deleted.push_back(c);
    std::sort(deleted.begin(), deleted.end());
    return deleted;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Generation {
    const char* Schema;
    const char* ImageSchema;
    int Version;
};

class AddressBookScan : public testing::TestWithParam<Generation> {
protected:
    void Run(uint32_t mask = SCANTYPE_CONTACT)
    {
        engine = std::make_unique<CScanManager>(mask, backup.Folder().c_str(), GetParam().Version, &receiver, &backup);
        engine->SetWorkFolder(backup.WorkFolder());
        engine->Run();
    }
    CAddressBook* Parser() const { return dynamic_cast<CAddressBook*>(engine->GetParser(SCANTYPE_CONTACT)); }
    std::string PhotoFolder() const { return BackupWorkFolder(backup.WorkFolder(), backup.Folder()) + "contact/"; }

    FakeBackup backup;
    StepReceiver receiver;
    std::unique_ptr<CScanManager> engine;
};

// The generations whose person table has a guid (and its index).
class AddressBookGuidScan : public AddressBookScan {};

// A varint of the search index's segments: seven bits a byte, the least significant first.
void AppendIndexVarint(Blob& out, uint64_t v)
{
    for (; v >= 0x80; v >>= 7) out.push_back(static_cast<uint8_t>(v | 0x80));
    out.push_back(static_cast<uint8_t>(v));
}

// Each cell of a table leaf's bytes (page p): f(its offset, payload length, row id, lead length).
template <typename F>
void ForEachLeafCell(const Blob& bytes, uint32_t p, F f)
{
    for (const uint16_t c : dbfile::ParsePage(bytes, p).cellOffsets) {
        uint32_t q = c;
        auto varint = [&] {
            uint64_t v = 0;
            for (int n = 0; n < 9; ++n) {
                const uint8_t b = bytes[q++];
                v = (v << 7) | (b & 0x7F);
                if (b < 0x80) break;
            }
            return v;
        };
        const uint64_t payload = varint(), rowId = varint();
        f(c, payload, rowId, q - c);
    }
}

const Blob kPhotoA = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0xFF, 0xD9};
const Blob kPhotoB = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x00, 0x7F, 0x80, 0xFF, 0xD9};

}  // namespace

TEST_P(AddressBookScan, LiveAndRecoveredContactsInListOrder)
{
    const std::string dbPath = backup.Add(2, kAddressBookPath);
    AddressBookDb book(dbPath, GetParam().Schema);
    const int64_t zhang =
        book.AddContact("San", "Zhang", {"+86 100-0012-3456", "+852 9123 4567"}, {"zs@example.com", "zs2@example.com"},
                        "+86 100-0012-3456 10000123456 +852 9123 4567");
    const int64_t li = book.AddContact("Lei", "Li", {"+86 186-0000-2222"});
    const int64_t wang = book.AddPerson("Wu", "Wang");
    book.AddValue(wang, 3, "138 0013 8000");
    book.AddValue(wang, 3, "12");  // too short to be carved as a number
    book.AddValue(wang, 4, "ww@example.com");
    book.AddSearchRow(wang, "Wu", "Wang", "138 0013 8000 +8613800138000", "ww@example.com");
    const int64_t chen = book.AddContact("Qi", "Chen", {}, {"cq@example.com"});
    book.AddContact("", "", {"10086"});
    const int64_t zhao = book.AddPerson("Liu", "Zhao");
    book.AddSearchRow(zhao, "Liu", "Zhao", "+86 139 0000 1111", "zl@example.com");
    const int64_t sun = book.AddPerson("Ba", "Sun");
    book.AddSearchRow(sun, "Ba", "Sun", "+852 6000 7000 85260007000", DbValue());
    book.AddContact("Number", "Empty", {"n/a"});
    const int64_t dup = book.AddContact("Liu", "Dup", {"10000123456"}, {"dup@example.com"});
    // Index rows alone: one naming Li Lei's recovered number otherwise (the name stays, the empty
    // address is filled), one whose phone text is not a phone text.
    book.AddSearchRow(100, "Old", "Li", "186 0000 2222", "old@example.com");
    book.AddSearchRow(101, "Words", "Bad", "call 555 010 9999", DbValue());
    // Li Lei's only number is deleted; Wang Wu, Zhao Liu, Sun Ba and the duplicate go entirely.
    book.Db.Delete("ABMultiValue", "record_id = ?", {li});
    if (book.HasSearchIndex) book.Db.Run("UPDATE ABPersonFullTextSearch SET Phone = NULL WHERE docid = ?", {li});
    for (int64_t gone : {wang, zhao, sun, dup}) book.DeletePerson(gone);
    if (book.HasSearchIndex) book.Db.Delete("ABPersonFullTextSearch", "docid IN (100, 101)");
    book.Db.Close();

    DbBuilder images = DbBuilder::FromSchema(backup.Add(2, kAddressBookImagesPath), GetParam().ImageSchema);
    images.Insert("ABFullSizeImage",
                  {{"record_id", zhang}, {"crop_x", 0}, {"crop_y", 0}, {"crop_width", 100}, {"data", kPhotoA}});
    images.Insert("ABFullSizeImage",
                  {{"record_id", chen}, {"crop_x", 0}, {"crop_y", 0}, {"crop_width", 100}, {"data", kPhotoB}});
    images.Close();

    const TreeSnapshot before = SnapshotTree(backup.Folder());
    Run();
    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(backup.Folder())), "");

    const std::string photo = PhotoFolder() + std::to_string(zhang) + ".jpg";
    // In person order, those left without a number too.
    const std::vector<Contact> live = {
        {false, "10000123456", "San Zhang", "zs@example.com", photo},
        {false, "291234567", "San Zhang", "zs@example.com", photo},
        {false, "", "Lei Li", "", ""},
        {false, "", "Qi Chen", "cq@example.com", PhotoFolder() + std::to_string(chen) + ".jpg"},
        {false, "10086", "", "", ""},
        {false, "", "Number Empty", "", ""},
    };
    std::vector<Contact> fromMultiValues = {
        {true, "18600002222", "Lei Li", "", ""},  // named through the live person
        {true, "13800138000", "", "", ""},
    };
    std::vector<Contact> fromIndex;
    if (book.HasSearchIndex) {
        fromMultiValues[0].Email = "old@example.com";
        fromMultiValues[1] = {true, "13800138000", "Wu Wang", "ww@example.com", ""};  // named by the index
        fromIndex = {{true, "13900001111", "Liu Zhao", "zl@example.com", ""}, {true, "260007000", "Ba Sun", "", ""}};
    }

    const std::vector<Contact> got = ContactsOf(*engine);
    ASSERT_EQ(got.size(), fromIndex.size() + fromMultiValues.size() + live.size()) << testing::PrintToString(got);
    // Search-index contacts, then multi-value contacts, then the live ones in record order.
    std::vector<Contact> head(got.begin(), got.begin() + fromIndex.size());
    std::vector<Contact> middle(got.begin() + fromIndex.size(), got.end() - live.size());
    std::vector<Contact> tail(got.end() - live.size(), got.end());
    EXPECT_EQ(std::multiset<Contact>(head.begin(), head.end()),
              std::multiset<Contact>(fromIndex.begin(), fromIndex.end()));
    EXPECT_EQ(std::multiset<Contact>(middle.begin(), middle.end()),
              std::multiset<Contact>(fromMultiValues.begin(), fromMultiValues.end()));
    EXPECT_EQ(tail, live);

    if (book.HasSearchIndex) {
        // Each recovered contact goes to the head: the index row carved last stands first.
        const CAddressBook* parser = Parser();
        ASSERT_NE(parser, nullptr);
        const int phoneColumn = std::max(parser->CarvedColumnIndex("c15Phone"), parser->CarvedColumnIndex("c16Phone"));
        std::vector<std::string> carved;
        for (const SCarvedRow* r = parser->CarvedRows().GetHead(); r; r = r->Next) {
            std::vector<std::string> pieces;
            CAddressBook::SplitPhoneText(r->Text(phoneColumn), pieces);
            for (const std::string& p : pieces)
                if ((p == "13900001111" || p == "260007000") &&
                    std::find(carved.begin(), carved.end(), p) == carved.end())
                    carved.push_back(p);
        }
        ASSERT_EQ(carved.size(), 2u);
        EXPECT_EQ(head[0].Phone, carved[1]);
        EXPECT_EQ(head[1].Phone, carved[0]);
    }

    // Photos: every photo row is written, the person without a number's too, into the work folder.
    EXPECT_EQ(ReadAll(photo), std::string(kPhotoA.begin(), kPhotoA.end()));
    EXPECT_EQ(ReadAll(PhotoFolder() + std::to_string(chen) + ".jpg"), std::string(kPhotoB.begin(), kPhotoB.end()));
    EXPECT_EQ(photo.rfind(backup.WorkFolder() + "/", 0), 0u);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(PhotoFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u & ~mask);

    // Names for the other parsers come from this list.
    EXPECT_STREQ(engine->FindContactName("291234567"), "San Zhang");
    EXPECT_STREQ(engine->FindContactName("18600002222"), "Lei Li");

    // Progress: the three live reads report step 2, the passes steps 3 (and 7 with an index).
    const auto& steps = receiver.Steps[SCANTYPE_CONTACT];
    EXPECT_TRUE(receiver.Saw(SCANTYPE_CONTACT, {2, 0, 7}));  // 4 numbers and 3 addresses left live
    EXPECT_TRUE(receiver.Saw(SCANTYPE_CONTACT, {2, 2, 2}));  // two photos
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const SStep& s) { return s.Step == 3 && s.Current == 1; }));
    EXPECT_EQ(std::any_of(steps.begin(), steps.end(), [](const SStep& s) { return s.Step == 7 && s.Current == 1; }),
              book.HasSearchIndex);
}

namespace {

// A contact with the card's organisation, as the list holds it.
struct Card {
    bool Deleted;
    std::string Phone, Name, Organization, Email, ImagePath;
    bool operator==(const Card&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Card& c)
{
    return os << "{" << (c.Deleted ? "deleted " : "live ") << c.Phone << " '" << c.Name << "' '" << c.Organization
              << "' '" << c.Email << "' '" << c.ImagePath << "'}";
}

std::vector<Card> CardsOf(const CScanManager& engine, bool deleted)
{
    std::vector<Card> out;
    for (const SContact* c = engine.First<SContact>(); c; c = c->Next)
        if (c->Deleted == deleted)
            out.push_back({c->Deleted, c->Phone, c->Name, c->Organization, c->Email, c->ImagePath});
    return out;
}

}  // namespace

// Every person of the address book is listed: one contact per number, and one with an empty number
// for a person who has none (an address alone, a name alone, nothing at all), each with the
// person's name, organisation, first address and photo, in the order of the persons. A card of an
// organisation keeps its organisation and no name.
TEST_P(AddressBookScan, EveryPersonListedWithOrWithoutNumber)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    struct Person {
        std::string First, Last, Organization;
        std::vector<std::string> Phones, Emails;
        bool Photo;
        std::vector<std::string> Listed;  // the numbers of its contacts ("" for one without)
    };
    const std::vector<Person> persons = {
        {"Ann",
         "Lee",
         "",
         {"+1 (415) 555-0101", "415 555 0102"},
         {"ann@a.com", "lee@a.com"},
         true,
         {"14155550101", "4155550102"}},
        {"", "", "", {}, {"only@example.com"}, false, {""}},
        {"", "", "Acme Ltd", {"800 555 0100"}, {}, false, {"8005550100"}},
        {"Bo", "", "", {}, {}, true, {""}},
        {"", "", "Initech", {}, {}, false, {""}},
        {"Cy", "Doe", "Initech", {"555 0199"}, {}, false, {"5550199"}},
        {"", "", "", {}, {}, false, {""}},
    };
    std::vector<int64_t> ids;
    for (const Person& p : persons) {
        ids.push_back(book.AddPerson(p.First, p.Last, p.Organization));
        for (const std::string& phone : p.Phones) book.AddValue(ids.back(), 3, phone);
        for (const std::string& mail : p.Emails) book.AddValue(ids.back(), 4, mail);
    }
    book.Db.Close();
    DbBuilder images = DbBuilder::FromSchema(backup.Add(2, kAddressBookImagesPath), GetParam().ImageSchema);
    for (size_t i = 0; i < persons.size(); ++i)
        if (persons[i].Photo)
            images.Insert(
                "ABFullSizeImage",
                {{"record_id", ids[i]}, {"crop_x", 0}, {"crop_y", 0}, {"crop_width", 100}, {"data", kPhotoA}});
    images.Close();

    Run();
    std::vector<Card> expected;
    for (size_t i = 0; i < persons.size(); ++i) {
        const Person& p = persons[i];
        const std::string name = CAddressBook::PersonName(p.First, p.Last);
        const std::string photo = p.Photo ? PhotoFolder() + std::to_string(ids[i]) + ".jpg" : "";
        for (const std::string& phone : p.Listed)
            expected.push_back({false, phone, name, p.Organization, p.Emails.empty() ? "" : p.Emails[0], photo});
    }
    EXPECT_EQ(CardsOf(*engine, false), expected);
    EXPECT_EQ(CardsOf(*engine, true), std::vector<Card>());
    // Names by number for the other parsers are the persons' own: none for the organisation.
    EXPECT_STREQ(engine->FindContactName("4155550102"), "Ann Lee");
    EXPECT_STREQ(engine->FindContactName("8005550100"), "");
    EXPECT_EQ(engine->FindContactName(""), nullptr);
}

// Deleted persons follow the rule too: one whose number is carved is listed by its number; one of
// no carved number whose row names it (a free block's row through its guid) is listed with an
// empty number, by its name or its organisation; not one the list shows already by that name (a
// card written again under a new row id), and not a row that names no one. The oldest generation
// has no guids: nothing of a free block is named there, and nothing is listed without a number.
TEST_P(AddressBookScan, DeletedPersonsWithoutNumberListedByTheirRows)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    const int64_t gone = book.AddPerson("Gone", "Away");
    const int64_t firm = book.AddPerson("", "", "Bygone Ltd");
    const int64_t rewritten = book.AddPerson("Syn", "Ced");
    const int64_t numbered = book.AddPerson("Had", "Number", "Old Firm");
    book.AddValue(numbered, 3, "139 0000 4444");
    const int64_t blank = book.AddPerson("", "");
    book.AddPerson("Syn", "Ced");  // the card as a sync writes it again
    for (const int64_t person : {gone, firm, rewritten, numbered, blank}) book.DeletePerson(person);
    book.Db.Close();

    Run();
    std::vector<Card> expected = {{true, "13900004444", "", "", "", ""}};
    if (book.HasGuid) {
        expected = {{true, "", "", "Bygone Ltd", "", ""},
                    {true, "13900004444", "Had Number", "Old Firm", "", ""},
                    {true, "", "Gone Away", "", "", ""}};
    }
    std::vector<Card> got = CardsOf(*engine, true);
    std::sort(got.begin(), got.end(), [](const Card& a, const Card& b) { return a.Phone + a.Name < b.Phone + b.Name; });
    EXPECT_EQ(got, expected);
    EXPECT_EQ(CardsOf(*engine, false), (std::vector<Card>{{false, "", "Syn Ced", "", "", ""}}));
}

// A deleted row of the search index gives its numbers with the card's organisation: a card of an
// organisation alone is shown by it. The oldest generation has no index.
TEST_P(AddressBookScan, DeletedIndexRowGivesItsOrganisation)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    book.AddSearchRow(100, "", "", "400 800 1234", "office@acme.com", "Acme Ltd");
    if (book.HasSearchIndex) book.Db.Delete("ABPersonFullTextSearch", "docid = 100");
    book.Db.Close();

    Run();
    std::vector<Card> expected;
    if (book.HasSearchIndex) expected.push_back({true, "4008001234", "", "Acme Ltd", "office@acme.com", ""});
    EXPECT_EQ(CardsOf(*engine, true), expected);
}

// Deleted persons without index rows: the numbers carved from their multi-value rows take the
// name of the person's own row when a cell of it kept its row id; when the person's row lost its
// row id to a free block's header, they take it only through the guid index (the generations that
// have one), else stay unnamed. Every deleted row gets such a header over its first bytes (its
// length and row id); a whole copy stays behind where a page split moved the row: the old bytes
// of the page that held it.
TEST_P(AddressBookScan, DeletedNumbersNamedByTheirDeletedPerson)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    book.Db.Exec("BEGIN");
    int64_t lovelace = 0;
    for (int i = 0; i < 120; ++i) {  // more persons than one page holds
        if (i == 20) {
            lovelace = book.AddPerson("Ada", "Lovelace");
            book.AddValue(lovelace, 3, "139 0000 1111");
            book.AddValue(lovelace, 3, "139 0000 2222");
        }
        book.AddPerson("Person", "No" + std::to_string(i));
    }
    book.Db.Exec("COMMIT");
    const int64_t hopper = book.AddPerson("Grace", "Hopper");  // never moved
    book.AddValue(hopper, 3, "186 0000 3333");
    book.DeletePerson(hopper);
    book.DeletePerson(lovelace);
    book.Db.Close();
    ASSERT_GE(dbfile::CountOccurrences(book.Db.Path(), "Lovelace"), 2u);
    ASSERT_EQ(dbfile::CountOccurrences(book.Db.Path(), "Hopper"), 1u);

    Run();
    const std::string hopperName = book.HasGuid ? "Grace Hopper" : "";
    EXPECT_EQ(DeletedContactsOf(*engine), (std::vector<Contact>{{true, "13900001111", "Ada Lovelace", "", ""},
                                                                {true, "13900002222", "Ada Lovelace", "", ""},
                                                                {true, "18600003333", hopperName, "", ""}}));
}

// Persons deleted one after another lie in one free block of the person table, each row's row id
// lost to a block header; their entries in the unique index of the guid lie in one block of the
// index's page, each entry's header lost too. The numbers are named through the guid: the row id
// of an entry is read from the bytes left behind its guid, in each width a row id of this address
// book may have. Unnamed stays a person whose entry a later person's took (its slot reused).
// The entries of 600 (0x0258), 601 and 602 read as two row ids each: their first byte as a
// one-byte row id is 2, a deleted person too. Their rows, each stored before the one of the
// person before it, were freed in turn, each into one block with the blocks behind it. 602's row
// begins the block of the chain; 600's row begins where the header written when it was freed
// still lies, its size that of the row's cell. There the size of the row and where its guid lies
// tell how many bytes its lead took, a payload length of one byte and a row id of two: 600 and
// 602, not 2. 601's row begins where the header of the block it made with 600's lies: that size
// is not its cell's, nothing tells its lead, and 601 stays unnamed. Person 1 is deleted too, so
// every entry also reads as row id 1 (a row id 1 takes no bytes); but the entry of person 1's guid
// reads as row id 1 alone, so no other guid has it.
// The oldest generation has no guids: nothing of a free block is named there.
TEST_P(AddressBookScan, DeletedPersonsOfFreeBlocksNamedThroughTheGuidIndex)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    book.Db.Exec("BEGIN");
    for (int i = 1; i <= 700; ++i) book.AddPerson("Person", "No" + std::to_string(i));  // row id i
    book.Db.Exec("COMMIT");
    struct Case {
        int64_t Person;
        bool Named;
    };
    const std::vector<Case> cases = {{300, true}, {301, true},  {302, true}, {450, false},
                                     {600, true}, {601, false}, {602, true}};
    auto phoneOf = [](int64_t person) { return "1390000" + std::to_string(1000 + person); };
    for (const Case& c : cases) book.AddValue(c.Person, 3, phoneOf(c.Person));
    book.DeletePerson(1);
    book.DeletePerson(2);
    for (const Case& c : cases) book.DeletePerson(c.Person);
    // A person whose guid sorts right behind 450's: its entry takes the slot 450's left.
    if (book.HasGuid)
        book.Db.Insert("ABPerson", {{"First", "Later"}, {"guid", "000001C2-1111-4222-8333-000000000451"}});
    book.Db.Close();
    // The person rows hold their guids, and the index still 600's but no longer 450's.
    ASSERT_EQ(dbfile::CountOccurrences(book.Db.Path(), "000001C2-1111-4222-8333-000000000450"), book.HasGuid ? 1u : 0u);
    ASSERT_EQ(dbfile::CountOccurrences(book.Db.Path(), "00000258-1111-4222-8333-000000000600"), book.HasGuid ? 2u : 0u);

    Run();
    std::vector<Contact> expected;
    for (const Case& c : cases) {
        const std::string name = c.Named && book.HasGuid ? "Person No" + std::to_string(c.Person) : "";
        expected.push_back({true, phoneOf(c.Person), name, "", ""});
    }
    // Person 1, named so, had no number.
    if (book.HasGuid) expected.push_back({true, "", "Person No1", "", ""});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DeletedContactsOf(*engine), expected);
}

// A deleted person's row freed into the block before it, the bytes over its lead written again
// (a block header the page wrote there when the row was freed alone, left behind when the block
// was taken into the one before it): read from their second byte on, they make a lead of the
// row's own length with another deleted person's row id. The guid index gives that row id to the
// other person's guid alone, and the row's guid its own row id, or nothing (its entry written
// over): that lead is not the row's. The other person's number takes the name of the other
// person's own row (freed, named through its guid), never this row's; the row's own number stays
// unnamed, as its cell no longer says whose it is. The oldest generation has no guids: nothing
// there tells such a lead from a row's own.
TEST_P(AddressBookGuidScan, CellLeadTheGuidIndexDeniesNamesNoOne)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    ASSERT_TRUE(book.HasGuid);
    struct Case {
        int64_t Other, Moved;
        bool EntryKept;
    };
    const std::vector<Case> cases = {{100, 300, true}, {110, 350, false}};
    auto phoneOf = [](int64_t person) { return "1390000" + std::to_string(1000 + person); };
    book.Db.Exec("BEGIN");
    for (int i = 1; i <= 400; ++i) book.AddPerson("Person", "No" + std::to_string(i));  // row id i
    book.Db.Exec("COMMIT");
    // The cell of each moved row (committed, so in the file): its offset in the file, its payload
    // length and the bytes of its lead.
    const std::string path = book.Db.Path();
    struct Lead {
        uint64_t At = 0, Payload = 0;
        uint32_t Size = 0;
        std::string Guid;
    };
    std::vector<Lead> leads(cases.size());
    for (uint32_t p = 2; p <= dbfile::PageCount(path); ++p) {
        const Blob bytes = dbfile::ReadPage(path, p);
        if (bytes.empty() || bytes[0] != 13) continue;
        ForEachLeafCell(bytes, p, [&](uint32_t c, uint64_t payload, uint64_t rowId, uint32_t lead) {
            for (size_t k = 0; k < cases.size(); ++k)
                if (rowId == uint64_t(cases[k].Moved))
                    leads[k] = {dbfile::PageOffset(path, p) + c, payload, lead,
                                book.Db.QueryText("SELECT guid FROM ABPerson WHERE ROWID = ?", {cases[k].Moved})};
        });
    }
    for (const Case& c : cases) {
        book.AddValue(c.Other, 3, phoneOf(c.Other));
        book.AddValue(c.Moved, 3, phoneOf(c.Moved));
    }
    std::vector<Contact> expected;
    for (const Case& c : cases) {
        book.DeletePerson(c.Other);
        book.DeletePerson(c.Moved + 1);  // the row stored before it: the row is freed into its block
        book.DeletePerson(c.Moved);
        expected.push_back({true, phoneOf(c.Other), "Person No" + std::to_string(c.Other), "", ""});
        expected.push_back({true, phoneOf(c.Moved), "", "", ""});
        // The row stored before it is whole: the lead in front of the moved row's header, behind a
        // byte no record holds, is a lead of its own, which took none of that row's bytes.
        expected.push_back({true, "", "Person No" + std::to_string(c.Moved + 1), "", ""});
    }
    std::sort(expected.begin(), expected.end());
    book.Db.Close();
    const Blob file = dbfile::ReadFile(path);
    const uint32_t pageSize = dbfile::PageSize(path);
    for (size_t k = 0; k < cases.size(); ++k) {
        // A byte, then the row's payload length and the other person's row id.
        ASSERT_GT(leads[k].Size, 0u);
        Blob lead = dbfile::Varint(leads[k].Payload);
        lead.push_back(uint8_t(cases[k].Other));
        ASSERT_LT(lead.size(), leads[k].Size);
        lead.insert(lead.begin(), leads[k].Size - lead.size(), 0x0F);
        dbfile::WriteBytes(path, leads[k].At, lead);
        if (cases[k].EntryKept) continue;
        const std::string& guid = leads[k].Guid;
        int overwritten = 0;
        for (auto at = std::search(file.begin(), file.end(), guid.begin(), guid.end()); at != file.end();
             at = std::search(at + 1, file.end(), guid.begin(), guid.end())) {
            const size_t offset = static_cast<size_t>(at - file.begin());
            if (file[offset / pageSize * pageSize] != 0x0A) continue;  // no leaf of an index
            dbfile::WriteBytes(path, offset, std::string(guid.size(), '\0'));
            ++overwritten;
        }
        ASSERT_EQ(overwritten, 1) << guid;
    }

    Run();
    // (Two have no number: ordered by name too.)
    auto byNumberAndName = [](const Contact& a, const Contact& b) {
        return std::tie(a.Phone, a.Name) < std::tie(b.Phone, b.Name);
    };
    std::vector<Contact> deleted = DeletedContactsOf(*engine);
    std::sort(deleted.begin(), deleted.end(), byNumberAndName);
    std::sort(expected.begin(), expected.end(), byNumberAndName);
    EXPECT_EQ(deleted, expected);
}

namespace {

// Persons 10 to 30 of 30 deleted, and the numbers they are named by: the last person's cell began
// the content area of the table's one leaf, so freeing it moved the area's start behind the block
// the persons freed before had made. Each of those rows still begins with the header of the block
// it began when freed, over its whole lead (payload length, row id, header length and column 0's
// serial type, a byte each). Answers the leaf's page. beforeDeleting sees the file with every
// person in it.
int64_t PersonsBelowTheCellContent(AddressBookDb& book, std::vector<Contact>& deleted,
                                   const std::function<void()>& beforeDeleting = {})
{
    auto phoneOf = [](int64_t person) { return "1390000" + std::to_string(1000 + person); };
    book.Db.Exec("BEGIN");
    for (int i = 1; i <= 30; ++i) book.AddValue(book.AddPerson("Anna" + std::to_string(i), "Lee"), 3, phoneOf(i));
    book.Db.Exec("COMMIT");
    if (beforeDeleting) beforeDeleting();
    for (int64_t person = 10; person <= 30; ++person) {
        book.DeletePerson(person);
        deleted.push_back(
            {true, phoneOf(person), book.HasGuid ? "Anna" + std::to_string(person) + " Lee" : "", "", ""});
    }
    std::sort(deleted.begin(), deleted.end());
    const int64_t leaf = book.Db.QueryInt("SELECT rootpage FROM sqlite_master WHERE name='ABPerson'");
    book.Db.Close();
    return leaf;
}

}  // namespace

// The persons' numbers are named through the guid index. Column 0 is the row id's alias, stored as
// NULL: a reading that took the first name's serial type for it would shift every column by one
// and leave the row without its guid, and with it the person unnamed. The oldest generation has
// no guids: nothing names them there.
TEST_P(AddressBookScan, DeletedPersonsBelowTheCellContentNamedThroughTheGuidIndex)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    std::vector<Contact> expected;
    PersonsBelowTheCellContent(book, expected);

    Run();
    EXPECT_EQ(DeletedContactsOf(*engine), expected);
}

// The same leaf freed whole since, the first page of the free list (a trunk page: its list took the
// first bytes), its rows there alone (the table's page written over where they were): they are
// named as on a leaf of the table.
TEST_P(AddressBookScan, DeletedPersonsOfAFreedLeafNamedThroughTheGuidIndex)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    std::vector<Contact> expected;
    const auto leaf = static_cast<uint32_t>(PersonsBelowTheCellContent(book, expected));
    const std::string path = book.Db.Path();
    Blob freed = dbfile::ReadPage(path, leaf);
    std::fill(freed.begin(), freed.begin() + 8, 0);  // no next trunk, no leaves
    dbfile::AppendFreeListTrunk(path, freed);
    const dbfile::BtreePage header = dbfile::ParsePage(dbfile::ReadPage(path, leaf), leaf);
    dbfile::WriteBytes(path, dbfile::PageOffset(path, leaf) + header.unallocatedBegin,
                       Blob(header.unallocatedEnd - header.unallocatedBegin, 0));

    Run();
    EXPECT_EQ(DeletedContactsOf(*engine), expected);
}

// Persons 1 to 4 of 30 deleted, their rows (the first stored, at the leaf's end) freed into blocks
// of the leaf; the leaf freed since and taken as the last page of a live row's overflow chain,
// which wrote it only up to the row's end: the rows are left behind the chain's bytes, there alone
// (their values wiped from the leaf here). They are named through the guid index as on a leaf of
// the table. The oldest generation has no guids: nothing names them there.
TEST_P(AddressBookScan, DeletedPersonsBehindAnOverflowChainsEndNamedThroughTheGuidIndex)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    const std::string path = book.Db.Path();
    const uint32_t size = dbfile::PageSize(path);
    // A payload just past what a cell keeps whole: it keeps the least, and the rest fills most of
    // one overflow page (a blob's header takes 3 bytes).
    const uint32_t most = size - 35, payload = most + 10;
    book.Db.Exec("CREATE TABLE Spill(b BLOB)");
    book.Db.Insert("Spill", {{"b", Blob(payload - 3, 0xA5)}});
    auto phoneOf = [](int64_t person) { return "1390000" + std::to_string(1000 + person); };
    book.Db.Exec("BEGIN");
    for (int i = 1; i <= 30; ++i) book.AddValue(book.AddPerson("Anna" + std::to_string(i), "Lee"), 3, phoneOf(i));
    book.Db.Exec("COMMIT");
    std::vector<Contact> expected;
    for (int64_t person = 1; person <= 4; ++person) {
        book.DeletePerson(person);
        expected.push_back(
            {true, phoneOf(person), book.HasGuid ? "Anna" + std::to_string(person) + " Lee" : "", "", ""});
    }
    std::sort(expected.begin(), expected.end());
    const auto leaf =
        static_cast<uint32_t>(book.Db.QueryInt("SELECT rootpage FROM sqlite_master WHERE name='ABPerson'"));
    book.Db.Close();
    // The chain's last page (no next page) and the bytes the chain uses of it.
    uint32_t last = 0, used = 0;
    for (uint32_t p = 2; p <= dbfile::PageCount(path) && last == 0; ++p) {
        const Blob bytes = dbfile::ReadPage(path, p);
        if (bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0 || bytes[4] != 0xA5) continue;
        last = p;
        for (used = 4; used < size && bytes[used] == 0xA5;) ++used;
    }
    ASSERT_NE(last, 0u);
    Blob rows = dbfile::ReadPage(path, leaf);
    const uint32_t first = dbfile::ParsePage(rows, leaf).firstFreeblock;
    ASSERT_GE(first, used);  // every freed row lies behind the chain's bytes
    dbfile::WriteBytes(path, dbfile::PageOffset(path, last) + first, Blob(rows.begin() + first, rows.end()));
    for (uint32_t block = first; block != 0; block = (uint32_t(rows[block]) << 8) | rows[block + 1]) {
        const uint32_t length = (uint32_t(rows[block + 2]) << 8) | rows[block + 3];
        dbfile::WriteBytes(path, dbfile::PageOffset(path, leaf) + block + 4, Blob(length - 4, 0));
    }

    Run();
    EXPECT_EQ(DeletedContactsOf(*engine), expected);
}

// The same persons, one of them (20) with an older copy of its cell on a page of the free list,
// whose first name a later write took some bytes of: that copy keeps the row id and the guid but tells
// nothing of the name, so the person is still named by its row in the free block.
TEST_P(AddressBookScan, CopyOfADeletedPersonWithANameNotWholeLeavesItsName)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    const std::string path = book.Db.Path();
    Blob copy;  // person 20's cell
    std::vector<Contact> expected;
    PersonsBelowTheCellContent(book, expected, [&] {
        const auto leaf =
            static_cast<uint32_t>(book.Db.QueryInt("SELECT rootpage FROM sqlite_master WHERE name='ABPerson'"));
        const Blob bytes = dbfile::ReadPage(path, leaf);
        ForEachLeafCell(bytes, leaf, [&](uint32_t c, uint64_t payload, uint64_t rowId, uint32_t lead) {
            if (rowId == 20) copy.assign(bytes.begin() + c, bytes.begin() + c + lead + payload);
        });
    });
    ASSERT_FALSE(copy.empty());
    const std::string first = "Anna20";
    const auto name = std::search(copy.begin(), copy.end(), first.begin(), first.end());
    ASSERT_NE(name, copy.end());
    name[2] = 0x03;  // "An\x03\xC1a20": no text of its own
    name[3] = 0xC1;
    Blob freed(dbfile::PageSize(path), 0);  // a trunk page of the free list: no next trunk, no leaves
    std::copy(copy.begin(), copy.end(), freed.begin() + 200);
    dbfile::AppendFreeListTrunk(path, freed);

    Run();
    EXPECT_EQ(DeletedContactsOf(*engine), expected);
}

// Person A (with a long note) deleted; person B's cell taken from the end of A's block, over the
// end of A's note and the values behind it, then deleted too (its block taken into A's); then C,
// whose cell began the content area, so the area now begins behind A's block, and no block of
// the chain tells where B's cell began. Read from A's block, A's row gives A's name, its note cut
// short by B's lead, and B's guid where A's stood: that guid is not A's own, and does not give B
// a second name: B's number keeps B's name (from its cell, or its row through its guid).
TEST_P(AddressBookScan, GuidBehindATextWrittenOverNamesNoOne)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    auto person = [&](const std::string& first, const std::string& last, const std::string& note) {
        DbRow row = {{"First", first}, {"Last", last}, {"Note", AddressBookDb::Text(note)}};
        if (book.HasGuid) row.push_back({"guid", book.Guid()});
        return book.Db.Insert("ABPerson", row);
    };
    for (int i = 1; i <= 5; ++i) book.AddPerson("Person", "No" + std::to_string(i));
    const int64_t a = person("Alan", "Turing", std::string(200, 'n'));
    const int64_t c = book.AddPerson("Carl", "Post");  // A's cell does not begin the content area
    book.DeletePerson(a);
    const int64_t b = person("Bea", "Kern", "");
    book.AddValue(b, 3, "13900002222");
    book.DeletePerson(b);
    book.DeletePerson(c);
    book.Db.Close();

    Run();
    std::vector<Contact> expected = {{true, "13900002222", "Bea Kern", "", ""}};
    if (book.HasGuid) expected.insert(expected.begin(), {true, "", "Carl Post", "", ""});  // C had no number
    EXPECT_EQ(DeletedContactsOf(*engine), expected);
}

// Deleted persons whose rows lost their row ids to free-block headers and whose guid index
// entries are gone (written over here): the search index's segments still hold the terms of their
// names under their docids (the persons' row ids), and a carved row whose name gives exactly those
// terms names the person's numbers. Their index rows hold no numbers, so those cannot name them.
// A key of two names ("Mary Koch" and "MARY KOCH") names neither. A person renamed before being
// deleted ("Tom Cook", then "Tom Cox") is named by the newest segment that holds its docid, though
// an older one still holds the old name. Only the index of whole words counts, not one of
// prefixes. The terms are split where
// the index's tokenizer split them: "Kim-Ly O'Day" at the signs no term holds. The oldest
// generation has no search index: none is named there.
TEST_P(AddressBookScan, DeletedPersonsNamedThroughTheSearchIndexTerms)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), GetParam().Schema);
    book.Db.Exec("BEGIN");
    for (int i = 0; i < 150; ++i)
        book.AddContact("Person", "No" + std::to_string(i), {"139-0000-" + std::to_string(1000 + i)});
    book.Db.Exec("COMMIT");
    struct Case {
        std::string First, Last, Phone;
        bool Named;
    };
    const std::vector<Case> cases = {{"Ed", "Ra", "18600006666", true},      {"Ed", "Ray", "18600007777", false},
                                     {"Ada", "Brook", "18600001111", true},  {"Mary", "Koch", "18600002222", false},
                                     {"MARY", "KOCH", "18600003333", false}, {"Kim-Ly", "O'Day", "18600004444", true},
                                     {"Tom", "Cox", "18600005555", true}};
    std::vector<int64_t> ids;
    std::vector<std::string> guids;
    for (const Case& c : cases) {
        const std::string last = c.Last == "Cox" ? "Cook" : c.Last;
        ids.push_back(book.AddPerson(c.First, last));
        book.AddValue(ids.back(), 3, c.Phone);
        if (c.Last != "Ray") book.AddSearchRow(ids.back(), c.First, last, DbValue(), DbValue());
        if (book.HasGuid) guids.push_back(book.Db.QueryText("SELECT guid FROM ABPerson WHERE ROWID = ?", {ids.back()}));
    }
    // Ed Ray has no row in the index, but a segment of an index of two-letter prefixes (its
    // levels from 1024 on) holds "ed" and "ra" for it: those are no words of its name, and name
    // it not "Ed Ra".
    if (book.HasSearchIndex) {
        Blob ray;  // its docid
        AppendIndexVarint(ray, static_cast<uint64_t>(ids[1]));
        Blob leaf = {0, 2, 'e', 'd', static_cast<uint8_t>(ray.size() + 2)};  // "ed": first name, position 0
        leaf.insert(leaf.end(), ray.begin(), ray.end());
        leaf.insert(leaf.end(), {2, 0, 0, 2, 'r', 'a', static_cast<uint8_t>(ray.size() + 4)});  // "ra": last name
        leaf.insert(leaf.end(), ray.begin(), ray.end());
        leaf.insert(leaf.end(), {1, 1, 2, 0});
        book.Db.Insert("ABPersonFullTextSearch_segdir", {{"level", 1024},
                                                         {"idx", 0},
                                                         {"start_block", 0},
                                                         {"leaves_end_block", 0},
                                                         {"end_block", 0},
                                                         {"root", leaf}});
    }
    // Tom Cook becomes Tom Cox.
    book.Db.Run("UPDATE ABPerson SET Last = 'Cox' WHERE ROWID = ?", {ids.back()});
    if (book.HasSearchIndex)
        book.Db.Run("UPDATE ABPersonFullTextSearch SET Last = 'Cox' WHERE docid = ?", {ids.back()});
    for (const int64_t id : ids) book.DeletePerson(id);
    book.Db.Close();
    // Each name stands in its person row and its index row alone: no row kept its row id.
    ASSERT_EQ(dbfile::CountOccurrences(book.Db.Path(), "Brook"), book.HasSearchIndex ? 2u : 1u);
    // The guid index's entries of the deleted persons, written over.
    const Blob file = dbfile::ReadFile(book.Db.Path());
    const uint32_t pageSize = dbfile::PageSize(book.Db.Path());
    for (const std::string& guid : guids) {
        int overwritten = 0;
        for (auto at = std::search(file.begin(), file.end(), guid.begin(), guid.end()); at != file.end();
             at = std::search(at + 1, file.end(), guid.begin(), guid.end())) {
            const size_t offset = static_cast<size_t>(at - file.begin());
            const size_t page = offset / pageSize * pageSize;
            if (file[page + (page == 0 ? 100 : 0)] != 0x0A) continue;  // no leaf of an index
            dbfile::WriteBytes(book.Db.Path(), offset, std::string(guid.size(), '\0'));
            ++overwritten;
        }
        ASSERT_EQ(overwritten, 1) << guid;
    }

    Run();
    if (!book.HasSearchIndex) {
        // Without the index (its rows the smaller), the numbers a later free block took the
        // start of are not read; the others stay unnamed.
        for (const Contact& c : DeletedContactsOf(*engine)) EXPECT_EQ(c.Name, "") << c.Phone;
        return;
    }
    std::vector<Contact> expected;
    for (const Case& c : cases) expected.push_back({true, c.Phone, c.Named ? c.First + " " + c.Last : "", "", ""});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DeletedContactsOf(*engine), expected);
}

const Generation kIos5{"AddressBook-ios5.sql", "AddressBookImages-ios9.sql", 5};
const Generation kIos9{"AddressBook-ios9.sql", "AddressBookImages-ios9.sql", 9};
const Generation kIos15{"AddressBook-ios15.sql", "AddressBookImages-ios15.sql", 15};
const Generation kIos16{"AddressBook-ios16.sql", "AddressBookImages-ios15.sql", 16};

std::string GenerationName(const testing::TestParamInfo<Generation>& info)
{
    return "ios" + std::to_string(info.param.Version);
}

INSTANTIATE_TEST_SUITE_P(Generations, AddressBookScan, testing::Values(kIos5, kIos9, kIos15, kIos16), GenerationName);
INSTANTIATE_TEST_SUITE_P(Generations, AddressBookGuidScan, testing::Values(kIos9, kIos15, kIos16), GenerationName);

namespace {

class AddressBookEdges : public testing::Test {
protected:
    void Run(uint32_t mask = SCANTYPE_CONTACT)
    {
        engine = std::make_unique<CScanManager>(mask, backup.Folder().c_str(), 9, &receiver, &backup);
        engine->SetWorkFolder(backup.WorkFolder());
        engine->Run();
    }
    FakeBackup backup;
    StepReceiver receiver;
    std::unique_ptr<CScanManager> engine;
};

}  // namespace

TEST_F(AddressBookEdges, WithoutAddressBookNoContactsButPhotosWritten)
{
    DbBuilder images = DbBuilder::FromSchema(backup.Add(2, kAddressBookImagesPath), "AddressBookImages-ios9.sql");
    images.Insert("ABFullSizeImage", {{"record_id", 7}, {"data", kPhotoA}});
    images.Insert("ABFullSizeImage", {{"record_id", 0}, {"data", kPhotoB}});  // no person: skipped
    images.Insert("ABFullSizeImage", {{"record_id", 8}, {"data", "text"}});   // not a picture blob
    images.Close();

    Run(SCANTYPE_CALL);  // calls need the contacts too
    EXPECT_EQ(engine->Records<SContact>().Count, 0);
    EXPECT_TRUE(receiver.Saw(SCANTYPE_CONTACT, {2, 1000, 1000}));
    const std::string folder = BackupWorkFolder(backup.WorkFolder(), backup.Folder()) + "contact/";
    EXPECT_EQ(ReadAll(folder + "7.jpg"), std::string(kPhotoA.begin(), kPhotoA.end()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    // The contacts parser reports the missing database as a read of nothing.
    EXPECT_TRUE(dynamic_cast<CAddressBook*>(engine->GetParser(SCANTYPE_CONTACT))->ReadMultiValues());
}

TEST_F(AddressBookEdges, WithoutPhotoDatabaseNoPhotoFolder)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), "AddressBook-ios9.sql");
    book.AddContact("San", "Zhang", {"100 0012 3456"});
    book.Db.Close();
    Run();
    ASSERT_EQ(engine->Records<SContact>().Count, 1);
    EXPECT_EQ(engine->First<SContact>()->ImagePath, "");
    EXPECT_FALSE(std::filesystem::exists(BackupWorkFolder(backup.WorkFolder(), backup.Folder())));
}

TEST_F(AddressBookEdges, StopDuringCarvingKeepsOnlyLiveContacts)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), "AddressBook-ios9.sql");
    book.AddContact("San", "Zhang", {"100 0012 3456"});
    const int64_t gone = book.AddContact("Wu", "Wang", {"138 0013 8000"});
    book.DeletePerson(gone);
    book.Db.Close();
    struct Stopper : StepReceiver {
        CScanManager* Engine = nullptr;
        void OnProgress(EScanType code, int step, int current, int total, int a) override
        {
            StepReceiver::OnProgress(code, step, current, total, a);
            if (code == SCANTYPE_CONTACT && step == 3 && current >= 1) Engine->Stop();
        }
    } stopper;
    engine = std::make_unique<CScanManager>(SCANTYPE_CONTACT, backup.Folder().c_str(), 9, &stopper, &backup);
    engine->SetWorkFolder(backup.WorkFolder());
    stopper.Engine = engine.get();
    engine->Run();
    ASSERT_EQ(engine->Records<SContact>().Count, 1);
    EXPECT_FALSE(engine->First<SContact>()->Deleted);
    const auto& steps = stopper.Steps[SCANTYPE_CONTACT];
    // No conversion ran, and the index pass stopped before its first page.
    EXPECT_FALSE(std::any_of(steps.begin(), steps.end(), [](const SStep& s) {
        return s.Step == 4 || s.Step == 8 || (s.Step == 7 && s.Current > 0);
    }));
}

// Deleted persons known only by their index row, their numbers written as address books format
// them: parentheses, dots and slashes are phone texts; words and addresses are not.
TEST_F(AddressBookEdges, IndexRowsWithFormattedNumbers)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), "AddressBook-ios9.sql");
    const struct {
        const char* PhoneText;
        std::vector<std::string> Phones;  // empty: the row is not taken
    } rows[] = {
        {"(415) 400-3711", {"4154003711"}},
        {"+1 (650) 400-1708 (415) 400-1716", {"16504001708", "4154001716"}},
        {"030/1234567", {"0301234567"}},
        {"415.400.3722", {"4154003722"}},
        {"*31#5550100", {"315550100"}},
        {"call 555 0100", {}},
        {"555@example.com", {}},
        {"<555 0100>", {}},
        {"()-./", {}},
        {"(415 400-3733", {}},
        {"415) 400-3744", {}},
        {"(415) (400)) 3755", {}},
    };
    int64_t docid = 200;
    std::vector<Contact> want;
    for (const auto& r : rows) {
        const std::string first = "P" + std::to_string(docid);
        book.AddSearchRow(docid++, first, "Index", r.PhoneText, DbValue());
        for (const std::string& phone : r.Phones) want.push_back({true, phone, first + " Index", "", ""});
    }
    // A row whose phone text was partly overwritten: cut at a NUL, it is no number of anyone's.
    book.AddSearchRow(docid, "Cut", "Index", "888 400 3766", DbValue());
    book.Db.Delete("ABPersonFullTextSearch", "docid >= 200");
    book.Db.Close();
    const std::string path = book.Db.Path();
    ASSERT_EQ(dbfile::CountOccurrences(path, "888 400 3766"), 1u);
    dbfile::WriteBytes(path, dbfile::FindOffset(path, "888 400 3766") + 7, std::string_view("\0", 1));

    Run();
    std::vector<Contact> got = ContactsOf(*engine);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

// Deleted index rows whose name or address a later free block's header cut short (a NUL written
// into the text): their numbers come back without the cut text, never with its beginning. A row
// with a text that begins with a NUL was read from bytes that are not its own and gives nothing.
TEST_F(AddressBookEdges, IndexRowsWithCutTexts)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), "AddressBook-ios9.sql");
    const struct {
        const char* First;
        const char* Phone;
        const char* Email;
        const char* Cut;  // the text a NUL is written into (null: none), At bytes in
        int At;
        std::vector<Contact> Want;
    } rows[] = {
        {"Whole",
         "150 0000 1001",
         "whole@example.com",
         nullptr,
         0,
         {{true, "15000001001", "Whole Index", "whole@example.com", ""}}},
        {"Mailcut",
         "150 0000 1002",
         "mailcut@example.com",
         "mailcut@example.com",
         4,
         {{true, "15000001002", "Mailcut Index", "", ""}}},
        {"Namecut",
         "150 0000 1003",
         "name@example.com",
         "Namecut",
         4,
         {{true, "15000001003", "", "name@example.com", ""}}},
        {"Zeroname", "150 0000 1004", "zero@example.com", "Zeroname", 0, {}},
    };
    int64_t docid = 300;
    for (const auto& r : rows) book.AddSearchRow(docid++, r.First, "Index", r.Phone, r.Email);
    book.Db.Delete("ABPersonFullTextSearch", "docid >= 300");
    book.Db.Close();
    const std::string path = book.Db.Path();
    std::vector<Contact> want;
    for (const auto& r : rows) {
        want.insert(want.end(), r.Want.begin(), r.Want.end());
        if (!r.Cut) continue;
        ASSERT_EQ(dbfile::CountOccurrences(path, r.Cut), 1u) << r.Cut;
        dbfile::WriteBytes(path, dbfile::FindOffset(path, r.Cut) + r.At, std::string_view("\0", 1));
    }

    Run();
    std::vector<Contact> got = ContactsOf(*engine);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

// A deleted index row whose freed cell a later, shorter row took the end of (SQLite writes a new
// cell at the end of a free block). The cell behind them and then the later row were deleted: the
// freed bytes merged into one block under the older row's header, the later row's cell left whole
// among them; the cell before, freed last, left that header stale inside its own block. Read with
// its own serial types, the older row's phone text, stored last, is the later row's text from its
// 11th byte ("002 186 0000 5003"): those numbers are the later person's, found in its own row, and
// the older person, whose number is gone, gives nothing.
TEST_F(AddressBookEdges, IndexRowWhoseEndALaterRowTookGivesNoNumbers)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), "AddressBook-ios9.sql");
    book.AddSearchRow(49, "Dora", "After", "190 0000 7001", DbValue());  // its cell lies right behind
    book.Db.Insert("ABPersonFullTextSearch",
                   {{"docid", 50},
                    {"First", "Anna"},
                    {"Last", "Stale"},
                    {"Note", "met at the station on the way north, call after six or leave a word"},
                    {"Phone", "+86 150 0000 4001"}});
    book.AddSearchRow(51, "Carl", "Before", "170 0000 6001", DbValue());  // its cell lies right before
    for (int i = 1; i <= 4; ++i)  // live persons written behind them: no cell of theirs is the top of the content area
        book.AddContact("Live", "No" + std::to_string(i), {"160 0000 400" + std::to_string(i)});
    book.Db.Delete("ABPersonFullTextSearch", "docid = 50");
    book.AddSearchRow(60, "Bob", "Later", "186 0000 5002 186 0000 5003", DbValue());
    book.Db.Delete("ABPersonFullTextSearch", "docid = 49");
    book.Db.Delete("ABPersonFullTextSearch", "docid = 60");
    book.Db.Delete("ABPersonFullTextSearch", "docid = 51");
    book.Db.Close();
    const std::string path = book.Db.Path();
    ASSERT_EQ(dbfile::CountOccurrences(path, "150 0000 4001"), 0u);  // written over by the later row
    ASSERT_EQ(dbfile::CountOccurrences(path, "AnnaStale"), 1u);

    Run();
    EXPECT_EQ(DeletedContactsOf(*engine), (std::vector<Contact>{{true, "17000006001", "Carl Before", "", ""},
                                                                {true, "18600005002", "Bob Later", "", ""},
                                                                {true, "18600005003", "Bob Later", "", ""},
                                                                {true, "19000007001", "Dora After", "", ""}}));
}

// A leaf of the search index whose terms share a long prefix (here a written-over segment of
// 60,000 terms of 200,000 bytes each): each term is looked at in a bound time, not by its length.
TEST_F(AddressBookEdges, SearchIndexTermsOfLongSharedPrefixesReadInLinearTime)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), "AddressBook-ios9.sql");
    const int64_t ada = book.AddContact("Ada", "Brook", {"186 0000 1111"});
    book.DeletePerson(ada);
    const size_t prefix = 200000;
    Blob leaf = {0};  // a leaf: height 0
    AppendIndexVarint(leaf, prefix);
    leaf.insert(leaf.end(), prefix, 'a');
    for (int i = 0; i < 60000; ++i) {
        if (i > 0) {
            AppendIndexVarint(leaf, prefix);
            AppendIndexVarint(leaf, 1);
            leaf.push_back(static_cast<uint8_t>('b' + i % 20));
        }
        const Blob doclist = {99, 2, 0};  // docid 99, the first name's column, position 0
        AppendIndexVarint(leaf, doclist.size());
        leaf.insert(leaf.end(), doclist.begin(), doclist.end());
    }
    book.Db.Insert(
        "ABPersonFullTextSearch_segdir",
        {{"level", 5}, {"idx", 0}, {"start_block", 0}, {"leaves_end_block", 0}, {"end_block", 0}, {"root", leaf}});
    book.Db.Close();

    const work_time::Meter work;
    Run();
    EXPECT_LT(work.Seconds(), work_time::Meter::Bound(3));
    EXPECT_EQ(DeletedContactsOf(*engine), (std::vector<Contact>{{true, "18600001111", "Ada Brook", "", ""}}));
}

// A deleted number whose multi-value row a later free block's header cut short (a NUL written into
// the value): the digits before the cut are no number of anyone's and are not delivered.
TEST_F(AddressBookEdges, NumbersCutShortAreNoNumbers)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), "AddressBook-ios9.sql");
    const int64_t person = book.AddPerson("Cut", "Number");
    book.AddValue(person, 3, "150 0000 2001");
    book.AddValue(person, 3, "150 0000 2002");
    book.DeletePerson(person);
    book.Db.Close();
    // The row's value and the freed entry of the index on it.
    const std::string path = book.Db.Path();
    ASSERT_EQ(dbfile::CountOccurrences(path, "150 0000 2002"), 2u);
    for (int k = 0; k < 2; ++k)
        dbfile::WriteBytes(path, dbfile::FindOffset(path, "150 0000 2002") + 8, std::string_view("\0", 1));

    Run();
    std::vector<std::string> phones;
    for (const Contact& c : ContactsOf(*engine)) phones.push_back(c.Phone);
    EXPECT_EQ(phones, std::vector<std::string>{"15000002001"});
}

// An address book as iOS 15 writes it, nothing deleted: the index lists every number with its
// variants, and the carving pass meets the live index rows too. No contact comes back deleted;
// names read "First Last", Chinese ones family name first.
TEST_F(AddressBookEdges, AnAddressBookOfToday)
{
    AddressBookDb book(backup.Add(2, kAddressBookPath), "AddressBook-ios15.sql");
    auto variants = [](const std::string& shown, const std::string& cc, const std::string& national,
                       const std::string& local) {
        return shown + " +" + cc + national + " 011" + cc + national + " 00" + cc + national + " " + cc + national +
               " " + national + " " + local;
    };
    const std::string josh1 = variants("(919) 579-0479", "1", "9195790479", "5790479");
    const std::string josh2 = variants("(919) 391-2507", "1", "9193912507", "3912507");
    book.AddContact("Josh", "Hickman", {"(919) 579-0479", "(919) 391-2507"}, {"josh@example.com"}, josh1 + " " + josh2);
    book.AddContact("Ann", "Lee", {"(919) 200-1000"}, {}, variants("(919) 200-1000", "1", "9192001000", "2001000"));
    book.AddContact("Apple", "", {"1-800-MY-APPLE"}, {}, variants("1-800-MY-APPLE", "1", "8006927753", "6927753"));
    book.AddContact("\xE4\xBC\x9F", "\xE7\x8E\x8B", {"138 0013 8000"}, {},  // 王伟
                    "138 0013 8000 +8613800138000 008613800138000 8613800138000 13800138000");
    book.AddContact("Maria",
                    "Garc\xC3\xAD"
                    "a",
                    {"+44 20 7946 0958"}, {},
                    "+44 20 7946 0958 +442079460958 00442079460958 442079460958 02079460958 2079460958 79460958");
    // A live index row that writes its person's number with the country code: the row's person,
    // name and numbers are those of the live person, so it is that person, not a deleted one.
    book.AddContact("Kai", "Berg", {"(919) 300-4000"}, {}, "+1 919-300-4000");
    // A live index row that still lists a number its person no longer has: that number was the
    // person's and is recovered.
    book.AddContact("Eve", "Stone", {"(919) 555-0100"}, {}, "(919) 555-0100 (919) 555-0199");
    book.AddPerson("Nobody", "Without Numbers");
    book.Db.Close();

    Run();
    std::vector<Contact> deleted;
    for (const Contact& c : ContactsOf(*engine))
        if (c.Deleted) deleted.push_back(c);
    EXPECT_EQ(deleted, (std::vector<Contact>{{true, "9195550199", "Eve Stone", "", ""}}));
    EXPECT_STREQ(engine->FindContactName("9195790479"), "Josh Hickman");
    EXPECT_STREQ(engine->FindContactName("9193912507"), "Josh Hickman");
    EXPECT_STREQ(engine->FindContactName("18006927753"), "Apple");
    EXPECT_STREQ(engine->FindContactName("13800138000"), "\xE7\x8E\x8B\xE4\xBC\x9F");
    EXPECT_STREQ(engine->FindContactName("442079460958"), "Maria Garc\xC3\xAD"
                                                          "a");
    EXPECT_STREQ(engine->FindContactName("josh@example.com"), "Josh Hickman");
}

// Trees that repeat one child three levels deep in every table of the address book and its photo
// database: SQL is kept off them, and the people, numbers, addresses and photos still come from the
// tables' live cells, the same contacts as the intact files give, none as deleted.
TEST_F(AddressBookEdges, TablesSqlCannotReadStillGiveNamesAndAddresses)
{
    const std::string dbPath = backup.Add(2, kAddressBookPath);
    AddressBookDb book(dbPath, "AddressBook-ios9.sql");
    const int64_t zhang =
        book.AddContact("San", "Zhang", {"+86 100-0012-3456", "+852 9123 4567"}, {"zs@example.com", "zs2@example.com"});
    book.AddContact("Lei", "Li", {"186 0000 2222"}, {"ll@example.com"});
    book.AddContact("", "", {"10086"});
    book.Db.Exec("BEGIN");
    for (int i = 0; i < 60; ++i)  // more than a page of rows in each table
        book.AddContact("Person", "No" + std::to_string(i), {"139 0000 " + std::to_string(1000 + i)},
                        {"p" + std::to_string(i) + "@example.com"});
    book.Db.Exec("COMMIT");
    const int64_t gone = book.AddContact("Wu", "Wang", {"138 0013 8000"});
    book.DeletePerson(gone);
    book.Db.Close();
    const std::string imagePath = backup.Add(2, kAddressBookImagesPath);
    Blob photo(3000, 0x5A);  // beyond one page: read through its overflow pages
    photo[0] = 0xFF;
    photo[1] = 0xD8;
    DbBuilder images = DbBuilder::FromSchema(imagePath, "AddressBookImages-ios9.sql");
    images.Insert("ABFullSizeImage", {{"record_id", zhang}, {"data", photo}});
    images.Close();

    Run();
    std::vector<Contact> intact = ContactsOf(*engine);
    std::sort(intact.begin(), intact.end());
    const std::string photoFile =
        BackupWorkFolder(backup.WorkFolder(), backup.Folder()) + "contact/" + std::to_string(zhang) + ".jpg";
    const Contact first{false, "10000123456", "San Zhang", "zs@example.com", photoFile};
    ASSERT_NE(std::find(intact.begin(), intact.end(), first), intact.end()) << testing::PrintToString(intact);
    ASSERT_EQ(intact.size(), 65u) << testing::PrintToString(intact);
    std::filesystem::remove(photoFile);

    for (const std::string& path : {dbPath, imagePath}) {
        Blob file = dbfile::ReadFile(path);
        for (uint32_t root : dbfile::TableRoots(path)) dbfile::RepeatChildren(file, root, 3);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const auto start = std::chrono::steady_clock::now();
    Run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::vector<Contact> damaged = ContactsOf(*engine);
    std::sort(damaged.begin(), damaged.end());
    EXPECT_EQ(damaged, intact);
    EXPECT_EQ(ReadAll(photoFile), std::string(photo.begin(), photo.end()));
}

TEST(PersonNames, FirstLastUnlessChineseJapaneseOrKorean)
{
    const struct {
        const char* First;
        const char* Last;
        const char* Name;
    } cases[] = {
        {"Josh", "Hickman", "Josh Hickman"},
        {"San", "Zhang", "San Zhang"},                                         // pinyin: Latin letters
        {"\xE4\xB8\x89", "\xE5\xBC\xA0", "\xE5\xBC\xA0\xE4\xB8\x89"},          // 张三
        {"Mary", "\xE4\xBD\x90\xE8\x97\xA4", "\xE4\xBD\x90\xE8\x97\xA4Mary"},  // 佐藤 and a Latin first name
        {"\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89", "Sato", "Sato\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89"},  // さくら (kana)
        {"\xEB\xAF\xBC\xEC\xA4\x80", "\xEA\xB9\x80", "\xEA\xB9\x80\xEB\xAF\xBC\xEC\xA4\x80"},  // 김민준 (Hangul)
        {"\xF0\xA0\x80\x80", "Li", "Li\xF0\xA0\x80\x80"},  // an ideograph past U+FFFF
        {"\xD0\x9E\xD0\xBB\xD0\xB5\xD0\xB3", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2",
         "\xD0\x9E\xD0\xBB\xD0\xB5\xD0\xB3 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2"},  // Олег Иванов
        {"Jos\xC3\xA9", "", "Jos\xC3\xA9"},
        {"", "\xE7\x8E\x8B", "\xE7\x8E\x8B"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAddressBook::PersonName(c.First, c.Last), c.Name) << c.First << "|" << c.Last;
}

TEST_F(AddressBookEdges, WorkFolderIsPerBackupAndNeverTheBackup)
{
    const std::string a = BackupWorkFolder("/home/u/.cache/iosrecover", "/backups/00008030-ABC/");
    EXPECT_EQ(a, BackupWorkFolder("/home/u/.cache/iosrecover/", "/backups/00008030-ABC"));
    EXPECT_EQ(a.rfind("/home/u/.cache/iosrecover/scans/00008030-ABC-", 0), 0u) << a;
    EXPECT_EQ(a.back(), '/');
    EXPECT_NE(a, BackupWorkFolder("/home/u/.cache/iosrecover", "/other/00008030-ABC/"));
    EXPECT_EQ(BackupWorkFolder("/w", "/b/a b?c/").find("a_b_c-"), std::string("/w/scans/").size());
    EXPECT_EQ(BackupWorkFolder("", "/b/x"), "");
    EXPECT_EQ(BackupWorkFolder("/w", "/").rfind("/w/scans/backup-", 0), 0u);
}

TEST(SplitPhoneText, PiecesOfTheIndexPhoneText)
{
    const std::string longNumber(300, '7');
    const struct {
        std::string Text;
        std::vector<std::string> Pieces;
    } cases[] = {
        {"+86 100 1234 5678", {"10012345678"}},
        {"10012345678 8610012345678 +8610012345678", {"10012345678"}},
        {"100-0012-3456 10000123456 +8610000123456", {"10000123456"}},
        {"8610000123456 10000123456", {"8610000123456"}},
        {"555 1234", {"555", "1234"}},
        {"550 1234 5678", {"550", "12345678"}},
        {"1234567 89012", {"123456789012"}},
        {"1234567 8901234", {"1234567", "8901234"}},
        {"1000012 +8610000123456", {"1000012", "10000123456"}},
        {"10000123456 71", {"10000123456", "71"}},
        {"10000123456  8610000123456", {"10000123456", "8610000123456"}},
        {"12 34 56 78 90 12 34", {"12345678", "901234"}},
        {"+86", {}},
        {"", {}},
        {"   ", {}},
        {"+852 9123 4567", {"291234567"}},
        // A number ending in the digits of the next one's country code: the code and the groups
        // behind it are one number, not a repeat of the one before.
        {"+1 650 400 1744 +44 7700 900144", {"16504001744", "447700900144"}},
        {"16504001744 +44 7700 900144", {"16504001744", "447700900144"}},
        {"4154001744 44 7700 900144", {"4154001744", "447700900144"}},
        // ... while the same number written again in groups is still a repeat.
        {"16504001744 +1 650 400 1744", {"16504001744"}},
        {"(415) 400-1716 +1 (415) 400-1716", {"4154001716"}},
        // A piece of any length is normalised as it is, never replaced by the piece before it.
        {"10000123456 " + longNumber, {"10000123456", longNumber}},
        {"+" + longNumber + "-1", {longNumber + "1"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> pieces = {"left over"};
        EXPECT_EQ(CAddressBook::SplitPhoneText(c.Text.c_str(), pieces), static_cast<int>(c.Pieces.size())) << c.Text;
        EXPECT_EQ(pieces, c.Pieces) << c.Text;
    }
    std::vector<std::string> pieces;
    EXPECT_EQ(CAddressBook::SplitPhoneText(nullptr, pieces), 0);
}

// The phone text of iOS 15 and later: each number as it is shown, then the forms it is found by
// (with the country code, the international prefixes 011 and 00, without the trunk 0 or the area
// code). Each person's text gives exactly the person's numbers, as they are stored.
TEST(SplitPhoneText, TheVariantListsOfEachNumber)
{
    const std::string us1 = "(919) 579-0479 +19195790479 01119195790479 0019195790479 19195790479 9195790479 5790479";
    const std::string us2 = "(919) 391-2507 +19193912507 01119193912507 0019193912507 19193912507 9193912507 3912507";
    const std::string ukMobile = "07700 900144 +447700900144 00447700900144 447700900144 07700900144 7700900144";
    const std::string ukLand =
        "020 7946 0958 +442079460958 00442079460958 442079460958 02079460958 2079460958 79460958";
    const std::string ukIntl =
        "+44 20 7946 0958 +442079460958 00442079460958 442079460958 02079460958 2079460958 79460958";
    const std::string deMobile = "0151 12345678 +4915112345678 004915112345678 4915112345678 015112345678 15112345678";
    const std::string deLand = "030 1234567 +49301234567 0049301234567 49301234567 0301234567 301234567 1234567";
    const std::string deIntl =
        "+49 89 1234 5678 +498912345678 00498912345678 498912345678 08912345678 8912345678 12345678";
    const std::string cnMobile = "138 0013 8000 +8613800138000 008613800138000 8613800138000 13800138000";
    const std::string cnLand =
        "010 6552 9988 +861065529988 00861065529988 861065529988 01065529988 1065529988 65529988";
    const std::string vanity =
        "1-800-MY-APPLE +18006927753 01118006927753 0018006927753 18006927753 8006927753 6927753";
    const struct {
        std::string Text;
        std::vector<std::string> Pieces;
    } cases[] = {
        {us1 + " " + us2, {"9195790479", "9193912507"}},
        {us1, {"9195790479"}},
        {ukMobile, {"07700900144"}},
        {ukLand, {"02079460958"}},
        {ukIntl, {"442079460958"}},
        {deMobile, {"015112345678"}},
        {deLand, {"0301234567"}},
        {deIntl, {"498912345678"}},
        {cnMobile, {"13800138000"}},
        {cnLand, {"01065529988"}},
        {vanity, {"18006927753"}},
        {cnMobile + " " + deLand + " " + us2, {"13800138000", "0301234567", "9193912507"}},
        {ukLand + " " + vanity + " " + ukMobile, {"02079460958", "18006927753", "07700900144"}},
        {deIntl + " " + us1, {"498912345678", "9195790479"}},
        // Numbers shown with their country code keep all their groups.
        {"+49 151 1234 5678", {"4915112345678"}},
        {"+49 151 12345678", {"4915112345678"}},
        {"+1 919-300-4000", {"19193004000"}},
        {"+1 (650) 400-1708 (415) 400-1716", {"16504001708", "4154001716"}},
        {"+1 650 400 1708 415 400 1716", {"16504001708", "4154001716"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> pieces;
        CAddressBook::SplitPhoneText(c.Text.c_str(), pieces);
        EXPECT_EQ(pieces, c.Pieces) << c.Text;
    }
    // Every number of these texts is what the address book stores for the number shown.
    EXPECT_EQ(CAddressBook::ContactPhoneNumber("(919) 579-0479"), "9195790479");
    EXPECT_EQ(CAddressBook::ContactPhoneNumber("1-800-MY-APPLE"), "18006927753");
    EXPECT_EQ(CAddressBook::ContactPhoneNumber("+44 20 7946 0958"), "442079460958");
    EXPECT_EQ(CAddressBook::ContactPhoneNumber("Office"), "");  // a word is no number
    EXPECT_EQ(CAddressBook::ContactPhoneNumber("1800FLOWERS"), "18003569377");
    // Not numbers written with letters: hexadecimal, lower case, a word first, too short.
    for (const char* text : {"4E28-86A5-ED1413B", "379-4E28", "1-800-my-apple", "APPLE-1800", "1-AB", "1-800-A-PPLE"})
        EXPECT_FALSE(CAddressBook::IsVanityNumber(text)) << text;
    std::vector<std::string> pieces;
    EXPECT_EQ(CAddressBook::SplitPhoneText("4E28-86A5-ED1413B", pieces), 1);
    EXPECT_EQ(pieces, std::vector<std::string>{"4288651413"});  // its digits, as any other text
}

TEST(SplitPhoneText, LongTextsSplitInLinearTime)
{
    // A carved phone text may fill a page with tiny pieces: each piece is taken once, never
    // erased from the front of a long list (which cost seconds per text).
    for (const char* unit : {"1 ", "- ", "1 a a a a 1234567 ", "12345678 1 a 9876543 "}) {
        std::string text;
        while (text.size() < 256 * 1024) text += unit;
        std::vector<std::string> pieces;
        const work_time::Meter work;
        CAddressBook::SplitPhoneText(text.c_str(), pieces);
        EXPECT_LT(work.Seconds(), work_time::Meter::Bound(2)) << unit;
        for (const std::string& p : pieces) EXPECT_FALSE(p.empty());
    }
}
