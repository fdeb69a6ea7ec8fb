/*
 * Exercises the keyed archive reader on three kinds of input: archives from the builders, XML made
 * with libplist, and bytes assembled by hand or damaged at random. A test loads bytes or a file
 * into a CKeyedArchive, takes nodes by index or through Top, follows UIDs with Resolve and reads
 * values with the static getters. Nodes belong to the archive's tree, so the archive has to
 * outlive their use. The getters answer false for a null node or a wrong type, which lets lookups
 * be chained without checks in between.
 */
#include "KeyedArchive.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "BackupBuilder.h"
#include "KeyedArchiveBuilder.h"

namespace {

// Each string is one object already in binary plist encoding, and top is the index of the root
// object. Nothing is checked here, so tests can describe broken or cyclic graphs.
std::string BinaryPlist(const std::vector<std::string>& objects, uint64_t top = 0)
{
    return RawBinaryPlist(objects, top);
}

std::string Ref(uint32_t i) { return PlistRef(i); }

// Leaves root with the caller. The text is copied before libplist's buffer is released, so the
// result stands on its own.
std::string ToXml(plist_t root)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string s(xml, length);
    plist_to_xml_free(xml);
    return s;
}

TEST(KeyedArchive, ReadsAnMBFileArchive)
{
    // The three times are in the order LastModified, LastStatusChange, Birth, which is why "Birth"
    // reads back as the third value below.
    BackupFileTimes t{1500000001, 1500000002, 1500000003};
    const std::string blob = BackupBuilder::MakeFileBlob("Library/SMS/sms.db", 4096, t);
    CKeyedArchive a;
    ASSERT_TRUE(a.LoadBytes(blob.data(), blob.size()));
    // The four objects are "$null", the file's dictionary, its path string and its class.
    EXPECT_EQ(a.ObjectCount(), 4u);
    std::string s;
    EXPECT_TRUE(a.ObjectString(0, s));
    EXPECT_EQ(s, "$null");
    plist_t root = a.Top("root");
    ASSERT_EQ(root, a.Object(1));
    int64_t v = 0;
    EXPECT_TRUE(CKeyedArchive::GetInt(CKeyedArchive::DictItem(root, "Size"), v));
    EXPECT_EQ(v, 4096);
    EXPECT_TRUE(CKeyedArchive::GetInt(CKeyedArchive::DictItem(root, "Birth"), v));
    EXPECT_EQ(v, 1500000003);
    // The path is stored as a UID that points to another object, so it needs Resolve first; "Size"
    // and "Birth" stand in the dictionary itself and are read directly.
    EXPECT_TRUE(CKeyedArchive::GetString(a.Resolve(CKeyedArchive::DictItem(root, "RelativePath")), s));
    EXPECT_EQ(s, "Library/SMS/sms.db");
    plist_t cls = a.Resolve(CKeyedArchive::DictItem(root, "$class"));
    EXPECT_TRUE(CKeyedArchive::GetString(CKeyedArchive::DictItem(cls, "$classname"), s));
    EXPECT_EQ(s, "MBFile");
}

TEST(KeyedArchive, XmlFormAndFileLoadGiveTheSameValues)
{
    plist_t root = plist_new_dict();
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_array_append_item(objects, plist_new_uid(70));  // a UID past the end
    plist_array_append_item(objects, plist_new_string("wxid_abc"));
    plist_array_append_item(objects, plist_new_string("Zhang San"));
    plist_array_append_item(objects, plist_new_bool(1));
    // Reading a real as an integer drops the fraction toward zero, so -2.75 has to give -2, not
    // -3.
    plist_array_append_item(objects, plist_new_real(-2.75));
    plist_array_append_item(objects, plist_new_data("\x01\x00\x02", 3));
    // Plist dates count from 2001, so 100 seconds becomes 978307200 + 100 = 978307300 in Unix
    // time.
    plist_array_append_item(objects, plist_new_date(100, 0));
    plist_array_append_item(objects, plist_new_uint(static_cast<uint64_t>(-5)));
    // The dictionary takes over the array and its items, so the single plist_free of root below
    // releases everything. No "$top" is added, which is why Top("root") finds nothing later.
    plist_dict_set_item(root, "$objects", objects);
    const std::string xml = ToXml(root);
    plist_free(root);

    const std::string path = ::testing::TempDir() + "/keyed_archive_test_" + std::to_string(getpid()) + ".plist";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(xml.data(), 1, xml.size(), f);
    fclose(f);

    // The same checks run on the bytes in memory and then on the file, so the two ways of loading
    // cannot drift apart.
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
        CKeyedArchive a;
        ASSERT_TRUE(fromFile ? a.LoadFile(path) : a.LoadBytes(xml.data(), xml.size()));
        std::string s;
        EXPECT_TRUE(a.ObjectString(2, s));
        EXPECT_EQ(s, "wxid_abc");
        EXPECT_TRUE(a.ObjectString(3, s));
        EXPECT_EQ(s, "Zhang San");
        EXPECT_EQ(a.Resolve(a.Object(1)), nullptr);
        EXPECT_EQ(a.Object(99), nullptr);
        bool b = false;
        EXPECT_TRUE(CKeyedArchive::GetBool(a.Object(4), b));
        EXPECT_TRUE(b);
        int64_t v = 0;
        EXPECT_TRUE(CKeyedArchive::GetInt(a.Object(5), v));
        EXPECT_EQ(v, -2);
        EXPECT_TRUE(CKeyedArchive::GetInt(a.Object(8), v));
        EXPECT_EQ(v, -5);
        EXPECT_TRUE(CKeyedArchive::GetData(a.Object(6), s));
        EXPECT_EQ(s, std::string("\x01\x00\x02", 3));
        EXPECT_TRUE(CKeyedArchive::GetDate(a.Object(7), v));
        EXPECT_EQ(v, 978307300);
        // wrong types answer false and leave the output alone
        s = "keep";
        EXPECT_FALSE(CKeyedArchive::GetString(a.Object(4), s));
        EXPECT_FALSE(CKeyedArchive::GetString(nullptr, s));
        EXPECT_EQ(s, "keep");
        EXPECT_FALSE(CKeyedArchive::GetInt(a.Object(2), v));
        EXPECT_EQ(CKeyedArchive::DictItem(a.Object(2), "x"), nullptr);
        EXPECT_EQ(a.Top("root"), nullptr);
    }
    EXPECT_FALSE(CKeyedArchive().LoadFile(path + ".missing"));
    std::remove(path.c_str());
}

// The fast integer reader agrees with the full reader on intact and damaged archives wherever
// both answer, and declines what it does not handle.
TEST(KeyedArchive, FastIntegerReaderAgreesWithTheTree)
{
    static const char* const kKeys[] = {"Size", "LastModified", "Birth", "Missing"};
    const std::string blob = BackupBuilder::MakeFileBlob("Library/SMS/sms.db", 0x123456789ll, {-5, 7, 1600000000});
    int64_t values[4];
    bool found[4];
    // Values and found flags come back in the order of the keys. An absent key only clears its
    // flag; the call as a whole still succeeds.
    ASSERT_TRUE(CKeyedArchive::ReadObjectIntegers(blob.data(), blob.size(), 1, kKeys, 4, values, found));
    EXPECT_TRUE(found[0] && found[1] && found[2]);
    EXPECT_FALSE(found[3]);
    EXPECT_EQ(values[0], 0x123456789ll);
    EXPECT_EQ(values[1], -5);
    EXPECT_EQ(values[2], 1600000000);
    EXPECT_FALSE(CKeyedArchive::ReadObjectIntegers(blob.data(), blob.size(), 2, kKeys, 4, values, found));  // a string
    EXPECT_FALSE(CKeyedArchive::ReadObjectIntegers(blob.data(), blob.size(), 9, kKeys, 4, values, found));
    static const char* const kNotInteger[] = {"RelativePath"};  // a UID
    // A key that exists but holds no integer makes the whole call decline, so a caller can't
    // mistake it for a missing one.
    EXPECT_FALSE(CKeyedArchive::ReadObjectIntegers(blob.data(), blob.size(), 1, kNotInteger, 1, values, found));

    // A fixed seed gives the same damage on every run, so a failing round number can be
    // reproduced.
    std::mt19937 random(3);
    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string damaged = blob;
        for (int k = 0; k < 1 + round % 3; ++k) damaged[random() % damaged.size()] = static_cast<char>(random());
        // Declining is allowed: only an answer that differs from the tree's is an error.
        if (!CKeyedArchive::ReadObjectIntegers(damaged.data(), damaged.size(), 1, kKeys, 4, values, found)) continue;
        CKeyedArchive tree;
        if (!tree.LoadBytes(damaged.data(), damaged.size())) continue;
        for (int k = 0; k < 4; ++k) {
            int64_t v = 0;
            const bool there = CKeyedArchive::GetInt(CKeyedArchive::DictItem(tree.Object(1), kKeys[k]), v);
            ASSERT_EQ(there, found[k]) << "round " << round << " key " << kKeys[k];
            if (there) {
                ASSERT_EQ(v, values[k]) << "round " << round << " key " << kKeys[k];
            }
        }
        ++compared;
    }
    // Guards the loop itself: a fast reader that declined every damaged blob would otherwise pass
    // without one comparison.
    EXPECT_GT(compared, 100);
}

TEST(KeyedArchive, MoveAndReset)
{
    const std::string blob = BackupBuilder::MakeFileBlob("x", 1, {});
    CKeyedArchive a;
    ASSERT_TRUE(a.LoadBytes(blob.data(), blob.size()));
    CKeyedArchive b = std::move(a);
    // The tree is handed over, not shared: the source is empty afterwards and its accessors still
    // answer.
    EXPECT_FALSE(a.IsLoaded());
    EXPECT_TRUE(b.IsLoaded());
    EXPECT_EQ(a.Objects(), nullptr);
    b.Reset();
    EXPECT_EQ(b.ObjectCount(), 0u);
}

// Input built to crash, hang or exhaust a recursive parser, and plain damage: nothing loads, or
// something loads, but never a crash (this runs under the sanitizers too).
TEST(KeyedArchive, HostileInputIsRefused)
{
    // Pairs of a name for the failure message and the input bytes; the loop after the last entry
    // loads each one and expects a refusal.
    std::vector<std::pair<std::string, std::string>> refused;
    {
        std::vector<std::string> objects;  // 100,000 nested one-element arrays
        // 0xA1 is an array of one element. Object i holds only a reference to object i + 1, and
        // the last object, 0x08, is the value false.
        for (uint32_t i = 0; i + 1 < 100000; ++i) objects.push_back("\xA1" + Ref(i + 1));
        objects.push_back("\x08");
        refused.emplace_back("deep binary nesting", BinaryPlist(objects));
    }
    {
        std::vector<std::string> objects;  // each level refers twice to the next: 2^60 nodes
        for (uint32_t i = 0; i + 1 < 60; ++i) objects.push_back("\xA2" + Ref(i + 1) + Ref(i + 1));
        objects.push_back("\x08");
        refused.emplace_back("shared references", BinaryPlist(objects));
    }
    {
        // A million references (few nodes for the node limit) to one 64 KiB data object: the tree
        // would hold 64 GB, every node a copy of the bytes.
        std::string level0 = "\xAF\x11\x03\xE8", level1 = level0;  // arrays of 1000
        // 0xAF with 0x11 0x03E8 announces 1000 elements. The top array names the second one 1000
        // times and that names the data 1000 times, so three small objects expand to 1,000,000
        // copies.
        for (int i = 0; i < 1000; ++i) {
            level0 += Ref(1);
            level1 += Ref(2);
        }
        // The lengths are given explicitly because the bytes contain zeros, which would end a C
        // string. 0x12 0x00010000 is the data size, 65536.
        const std::string data = std::string("\x4F\x12\x00\x01\x00\x00", 6) + std::string(65536, 'x');
        refused.emplace_back("a large object shared by many references", BinaryPlist({level0, level1, data}));
    }
    refused.emplace_back("cycle", BinaryPlist({"\xA1" + Ref(1), "\xA1" + Ref(0)}));
    refused.emplace_back("ref past the objects", BinaryPlist({"\xA1" + Ref(5)}));
    refused.emplace_back("top past the objects", BinaryPlist({"\x08"}, 3));
    // 0x13 announces an eight-byte count but only four bytes follow in the object. They are its
    // high half, so the count is huge whatever comes next.
    refused.emplace_back("count past the end", BinaryPlist({std::string("\xAF\x13\xFF\xFF\xFF\xFF", 6)}));
    {
        std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        for (int i = 0; i < 1000000; ++i) xml += "<array>";
        refused.emplace_back("deep XML nesting", xml);
    }
    {
        // closing tags hidden where a parser does not see them must not hide the nesting
        std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        // Each round opens three arrays and closes none, yet shows "</array>" four times. A plain
        // text count would see the depth fall while it really grows to 3000.
        for (int i = 0; i < 1000; ++i)
            xml += "<array><!-- </array> --><array x=\"</array>\"><?pi </array> ?><array><![CDATA[</array>]]>";
        refused.emplace_back("closings in comments, attributes, instructions, CDATA", xml);
    }
    refused.emplace_back("header only", "bplist00");
    refused.emplace_back("empty", "");
    for (const auto& [name, bytes] : refused) {
        CKeyedArchive a;
        EXPECT_FALSE(a.LoadBytes(bytes.data(), bytes.size())) << name;
        // After a refused load no part of the input may be reachable.
        EXPECT_EQ(a.Object(0), nullptr) << name;
    }

    {
        // Shared objects within reason still load: a string referred to by every entry of an array.
        std::string array = "\xAF\x11\x03\xE8";
        // The same 1000 references, but to 1 KiB: about 1 MB when expanded. The limit must fall on
        // the expanded size, not on sharing as such.
        for (int i = 0; i < 1000; ++i) array += Ref(1);
        const std::string bytes = BinaryPlist({array, std::string("\x5F\x11\x04\x00", 4) + std::string(1024, 'k')});
        CKeyedArchive a;
        ASSERT_TRUE(a.LoadBytes(bytes.data(), bytes.size()));
        EXPECT_EQ(CKeyedArchive::ArraySize(a.Root()), 1000u);
    }

    // Every cut of a real archive, and random damage to it.
    const std::string blob = BackupBuilder::MakeFileBlob("Library/SMS/sms.db", 4096, {});
    for (size_t n = 0; n < blob.size(); ++n) {
        CKeyedArchive a;
        // The result is ignored, as a cut may or may not load. The lookup after it has to cope
        // with an empty archive either way.
        a.LoadBytes(blob.data(), n);
        int64_t v;
        CKeyedArchive::GetInt(CKeyedArchive::DictItem(a.Object(1), "Size"), v);
    }
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = blob;
        for (int k = 0; k < 1 + round % 4; ++k) damaged[random() % damaged.size()] = static_cast<char>(random());
        CKeyedArchive a;
        if (a.LoadBytes(damaged.data(), damaged.size())) {
            std::string s;
            a.ObjectString(2, s);
            a.Resolve(CKeyedArchive::DictItem(a.Object(1), "RelativePath"));
        }
    }
    for (int round = 0; round < 300; ++round) {
        std::string junk(random() % 300, '\0');
        for (char& c : junk) c = static_cast<char>(random());
        // Odd rounds put the junk inside an open dictionary, so it gets past the XML header and
        // reaches the parser's inner states.
        if (round % 2) junk = "<?xml version=\"1.0\"?><plist><dict><key>a</key>" + junk;
        CKeyedArchive().LoadBytes(junk.data(), junk.size());
    }
}

}  // namespace
