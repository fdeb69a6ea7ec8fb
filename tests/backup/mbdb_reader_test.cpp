// "Manifest.mbdb" records, read from raw bytes: the fields the reader keeps, the records it skips,
// its trace line, and damaged or hostile manifests.
#include "CMbdbFileParser.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "BackupBuilder.h"

namespace {

std::string Header() { return std::string(BackupBuilder::kMbdbHeader, 6); }

MbdbRecord Record(const std::string& domain, const std::string& path, uint64_t size)
{
    MbdbRecord r;
    r.Domain = domain;
    r.RelativePath = path;
    r.Size = size;
    r.Time1 = 1400000001;
    r.Time2 = 1400000002;
    r.Time3 = 1400000003;
    return r;
}

void Parse(CMbdbFileParser& p, const std::string& bytes)
{
    p.TraceItems = false;
    EXPECT_TRUE(p.ParseMbdbFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

TEST(MbdbReader, KeepsDomainPathTimesAndSize)
{
    MbdbRecord r = Record("HomeDomain", "Library/SMS/sms.db", 0x100000001ull);  // above 32 bits
    r.Time3 = 0xFFFFFFFF;
    r.LinkTarget = "target";
    r.DataHash = std::string(20, '\x11');
    r.EncryptionKey = "key";
    for (int i = 0; i < 255; ++i) r.Properties.emplace_back("name" + std::to_string(i), "value");
    const std::string bytes = Header() + BackupBuilder::EncodeMbdbRecord(r) +
                              BackupBuilder::EncodeMbdbRecord(Record("MediaDomain", "Media/DCIM/a.JPG", 5));
    CMbdbFileParser p;
    Parse(p, bytes);
    ASSERT_EQ(p.AllItems.size(), 2u);
    const CMBDBItem* first = p.AllItems.front();
    EXPECT_EQ(first->DevicePath, "/var/mobile/Library/SMS/sms.db");
    EXPECT_EQ(first->Size, 0x100000001ll);
    EXPECT_EQ(first->mtime, 1400000001);
    EXPECT_EQ(first->atime, 1400000002);
    EXPECT_EQ(first->ctime, -1);
    EXPECT_EQ(p.AllItems.back()->DevicePath, "/var/mobile/Media/DCIM/a.JPG");  // read after 255 properties
    EXPECT_EQ(p.GetFileList(1)->size(), 1u);
    EXPECT_EQ(p.GetFileList(8)->size(), 1u);
}

TEST(MbdbReader, RecordsThatMakeNoItemAndOnesThatStayOutOfTheLists)
{
    std::string bytes = Header();
    bytes += BackupBuilder::EncodeMbdbRecord(Record("HomeDomain", "Library/SMS/zero.db", 0));
    bytes += BackupBuilder::EncodeMbdbRecord(Record("", "", 10));  // both written FF FF
    MbdbRecord zeroLengths = Record("", "", 10);
    std::string z = BackupBuilder::EncodeMbdbRecord(zeroLengths);
    z[0] = z[1] = z[2] = z[3] = 0;  // both written 00 00
    bytes += z;
    bytes += BackupBuilder::EncodeMbdbRecord(Record("", "Library/SMS/orphan.db", 10));
    bytes += BackupBuilder::EncodeMbdbRecord(Record("HomeDomain", "Library/SMS/sms.db", 1));
    bytes += BackupBuilder::EncodeMbdbRecord(Record("HomeDomain", "Library/SMS/sms.db", 2));
    CMbdbFileParser p;
    Parse(p, bytes);
    ASSERT_EQ(p.AllItems.size(), 3u);
    EXPECT_EQ(p.AllItems.front()->DevicePath, "");  // empty domain: kept, in no list
    ASSERT_EQ(p.GetFileList(1)->size(), 2u);
    EXPECT_EQ(p.GetFileList(1)->front()->Size, 1);  // duplicates: the first is found
}

TEST(MbdbReader, HeaderOnlyGivesNoItemAndNoOutput)
{
    const std::string path = ::testing::TempDir() + "/header_only_" + std::to_string(getpid()) + ".mbdb";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(BackupBuilder::kMbdbHeader, 1, 6, f);
    fclose(f);
    CMbdbFileParser p;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(p.LoadManifest(path.c_str(), "/b", 9));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(p.AllItems.empty());
    std::remove(path.c_str());
}

TEST(MbdbReader, TraceLinePerItem)
{
    const std::string record = BackupBuilder::EncodeMbdbRecord(Record("HomeDomain", "Library/SMS/sms.db", 1000));
    const std::string bytes = Header() + BackupBuilder::EncodeMbdbRecord(Record("HomeDomain", "x", 0)) + record;
    CMbdbFileParser p;
    ::testing::internal::CaptureStdout();
    p.ParseMbdbFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const std::string n = std::to_string(bytes.size());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "offset=" + n + "(" + n +
                  ") path:HomeDomain-Library/SMS/sms.db  SHA1=3D0D7E5FB2CE288813306E4D4636395E047A3D28\n");
}

TEST(MbdbReader, StringReader)
{
    const unsigned char b[] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02, 'a', 'b', 0x00, 0x09, 'c'};
    size_t offset = 0;
    EXPECT_EQ(CMbdbFileParser::ReadMbdbString(b, offset, sizeof b), "");
    EXPECT_EQ(offset, 2u);
    EXPECT_EQ(CMbdbFileParser::ReadMbdbString(b, offset, sizeof b), "");
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(CMbdbFileParser::ReadMbdbString(b, offset, sizeof b), "ab");
    EXPECT_EQ(offset, 8u);
    EXPECT_EQ(CMbdbFileParser::ReadMbdbString(b, offset, sizeof b), "");  // length past the end
    EXPECT_EQ(offset, 10u);
    EXPECT_EQ(CMbdbFileParser::ReadMbdbString(b, offset, sizeof b), "");  // one byte left
    EXPECT_EQ(offset, 10u);
    offset = 50;
    EXPECT_EQ(CMbdbFileParser::ReadMbdbString(b, offset, sizeof b), "");  // offset past the end
    EXPECT_EQ(offset, 50u);
}

// Damaged and hostile manifests load fewer items, never read outside the buffer (the buffer is
// copied into an exactly sized allocation so that the sanitizers see any overrun).
TEST(MbdbReader, HostileManifests)
{
    std::string good = Header();
    for (int i = 0; i < 4; ++i) {
        MbdbRecord r = Record("HomeDomain", "Library/SMS/f" + std::to_string(i), 10 + i);
        r.Properties = {{"a", "b"}, {"c", std::string(300, 'd')}};
        good += BackupBuilder::EncodeMbdbRecord(r);
    }
    auto load = [](const std::string& bytes) {
        std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size()]);
        memcpy(exact.get(), bytes.data(), bytes.size());
        CMbdbFileParser p;
        p.TraceItems = false;
        EXPECT_TRUE(p.ParseMbdbFile(exact.get(), bytes.size()));
        return p.AllItems.size();
    };
    EXPECT_EQ(load(good), 4u);

    // every truncation: never more items than whole records
    size_t last = 0;
    for (size_t n = 6; n <= good.size(); ++n) {
        const size_t items = load(good.substr(0, n));
        EXPECT_GE(items, last);
        last = items;
    }
    EXPECT_EQ(last, 4u);

    // lengths past the end, a property count past the end, a cut fixed block
    std::string longString = Header() + std::string("\x7F\xFF", 2) + "abc";
    EXPECT_EQ(load(longString), 0u);
    MbdbRecord many = Record("HomeDomain", "a", 1);
    many.Properties.resize(255);
    std::string cut = Header() + BackupBuilder::EncodeMbdbRecord(many);
    EXPECT_EQ(load(cut.substr(0, cut.size() - 200)), 0u);  // the properties run past the end
    std::string fixed = Header() + BackupBuilder::EncodeMbdbRecord(Record("HomeDomain", "a", 1));
    EXPECT_EQ(load(fixed.substr(0, fixed.size() - 1)), 0u);

    // random damage and random bytes behind the header
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string damaged = good;
        for (int k = 0; k < 1 + round % 8; ++k)
            damaged[6 + random() % (damaged.size() - 6)] = static_cast<char>(random());
        load(damaged);
        std::string junk = Header() + std::string(random() % 200, '\0');
        for (size_t i = 6; i < junk.size(); ++i) junk[i] = static_cast<char>(random());
        load(junk);
    }
}

// A manifest cut off anywhere: the whole entries before the cut are read, each one counted
// (folders too), the entry the cut falls in gives no item, and the manifest is marked damaged.
TEST(MbdbReader, ACutManifestKeepsTheWholeEntriesBeforeTheCut)
{
    MbdbRecord folder = Record("HomeDomain", "Library/SMS", 0);
    MbdbRecord withProperties = Record("HomeDomain", "Library/SMS/sms.db", 20);
    withProperties.Properties = {{"a", "b"}, {"c", std::string(300, 'd')}};
    const std::string entries[] = {BackupBuilder::EncodeMbdbRecord(Record("MediaDomain", "Media/DCIM/a.JPG", 10)),
                                   BackupBuilder::EncodeMbdbRecord(folder),
                                   BackupBuilder::EncodeMbdbRecord(withProperties)};
    std::string whole = Header();
    std::vector<size_t> ends;  // where each entry ends
    for (const std::string& e : entries) ends.push_back((whole += e).size());

    struct Case {
        const char* Name;
        size_t Length;
        uint64_t Entries;
        size_t Items;
        bool Damaged;
    };
    const Case cases[] = {
        {"whole", whole.size(), 3, 2, false},
        {"header alone", 6, 0, 0, false},
        {"in the first entry's domain", 9, 0, 0, true},
        {"in the first entry's fixed block", ends[0] - 5, 0, 0, true},
        {"right after the first entry", ends[0], 1, 1, false},
        {"in the folder entry", ends[0] + 3, 1, 1, true},
        {"in the last entry's path", ends[1] + 16, 2, 1, true},
        {"in the last entry's properties", whole.size() - 100, 2, 1, true},
        {"one byte short", whole.size() - 1, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CMbdbFileParser p;
        Parse(p, whole.substr(0, c.Length));
        EXPECT_EQ(p.EntriesRead, c.Entries);
        EXPECT_EQ(p.AllItems.size(), c.Items);
        EXPECT_EQ(p.Damaged, c.Damaged);
    }
}

}  // namespace

// A manifest of 3 GiB is read as a stream: a record, a hole of zeros (a sparse file: records of
// empty strings that make no item), and a record at the end, in a few seconds and without the
// memory of the file's size.
TEST(MbdbReader, AManifestOfGigabytesIsReadAsAStream)
{
    const std::string path = ::testing::TempDir() + "/sparse_" + std::to_string(getpid()) + ".mbdb";
    const std::string first = Header() + BackupBuilder::EncodeMbdbRecord(Record("HomeDomain", "Library/SMS/sms.db", 7));
    const std::string last = BackupBuilder::EncodeMbdbRecord(Record("MediaDomain", "Media/DCIM/a.JPG", 9));
    constexpr uint64_t kZeroRecord = 5 * 2 + 40;  // five empty strings and the fixed block
    const uint64_t zeros = ((uint64_t(3) << 30) / kZeroRecord) * kZeroRecord;
    {
        std::ofstream out(path, std::ios::binary);
        out << first;
    }
    std::filesystem::resize_file(path, first.size() + zeros);
    {
        std::ofstream out(path, std::ios::binary | std::ios::in);
        out.seekp(static_cast<std::streamoff>(first.size() + zeros));
        out << last;
    }
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    CMbdbFileParser p;
    p.TraceItems = false;
    EXPECT_TRUE(p.LoadManifest(path.c_str(), "/b", 9));
    const auto took = std::chrono::steady_clock::now() - start;
    getrusage(RUSAGE_SELF, &after);
    std::remove(path.c_str());
    ASSERT_EQ(p.AllItems.size(), 2u);
    EXPECT_EQ(p.AllItems.front()->DevicePath, "/var/mobile/Library/SMS/sms.db");
    EXPECT_EQ(p.AllItems.back()->DevicePath, "/var/mobile/Media/DCIM/a.JPG");
    EXPECT_EQ(p.AllItems.back()->Size, 9);
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024);  // KB
}
