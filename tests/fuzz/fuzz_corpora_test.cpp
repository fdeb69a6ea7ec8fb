// Replays the corpora of the app-database, manifest, keyed-archive and note-body fuzzers through
// their entry points in the ordinary test run, so every build (the sanitizer build included) reads
// each input again; inputs that once made a fault stay here as regression cases.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "AppDbTarget.h"
#include "BackupBuilder.h"
#include "FuzzFiles.h"
#include "KeyedArchiveTarget.h"
#include "ManifestTarget.h"
#include "NoteBodies.h"
#include "NoteBodyTarget.h"
#include "TypedStreamTarget.h"
#include "TypedStreamBuilder.h"
#include "NoteStoreRows.h"
#include "WxDbTarget.h"
#include "KeyedArchiveBuilder.h"

namespace {

// Replays every file of the corpus folder through run; fails when the folder holds fewer than
// `minimum` seeds (a folder that is missing or was emptied replays nothing and must not pass).
template <typename F>
void Replay(const char* corpus, size_t minimum, F run)
{
    const auto files = fuzzfiles::FilesOf(std::string(IOSR_FUZZ_DIR) + "/" + corpus);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> bytes = fuzzfiles::ReadWhole(path.string());
        EXPECT_EQ(run(bytes.data(), bytes.size()), 0);
    }
    std::printf("replayed %zu seeds of %s\n", files.size(), corpus);
    testing::Test::RecordProperty("seeds", static_cast<int>(files.size()));
    EXPECT_GE(files.size(), minimum) << corpus << " holds fewer seeds than it should";
}

}  // namespace

// The committed seeds: the fixtures written by the generators below and by the AppDb and WxDb
// tests (IOSR_FUZZ_SEEDS=DIR), one folder per fuzzer, as its CMake entry names it.
TEST(FuzzCorpora, AppDatabases) { Replay("corpus_appdb", 11, fuzzapp::RunAppDatabase); }

TEST(FuzzCorpora, Manifests) { Replay("corpus_manifest", 2, fuzzmanifest::RunManifest); }

TEST(FuzzCorpora, KeyedArchives) { Replay("corpus_archive", 8, fuzzarchive::RunKeyedArchive); }

TEST(FuzzCorpora, NoteBodies) { Replay("corpus_notebody", 5, fuzznote::RunNoteBody); }

TEST(FuzzCorpora, WxDatabases) { Replay("corpus_wxdb", 2, fuzzwx::RunWxDatabases); }

TEST(FuzzCorpora, TypedStreams) { Replay("corpus_typedstream", 5, fuzztypedstream::RunTypedStream); }

// A corpus folder that is missing (or holds too few seeds) fails its replay.
TEST(FuzzCorpora, MissingFolderFails)
{
    EXPECT_NONFATAL_FAILURE(Replay("corpus_missing", 1, fuzznote::RunNoteBody), "fewer seeds");
}

// Inputs made by the fixture builders: each runs through its target here; with IOSR_FUZZ_SEEDS=DIR
// set they are also written into DIR/manifest, DIR/archive and DIR/notebody as fuzzer inputs.
TEST(FuzzSeeds, GeneratedInputsRun)
{
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> seeds;  // target -> name, bytes

    for (int version : {9, 14}) {
        BackupBuilder backup(version);
        backup.AddDeviceFile("/var/mobile/Library/SMS/sms.db", "not a database");
        backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", "picture",
                             {1600000000, 1600000100, 1600000200});
        backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0002.MOV", "video",
                             {1500000000, 1500000100, 1500000200});
        backup.AddDeviceFile("/var/mobile/Media/Recordings/a.m4a", "audio");
        backup.AddDeviceFile("/var/mobile/Library/SMS/Attachments/aa/01/x.jpeg", "attachment");
        const std::string wx = "/var/mobile/Applications/com.tencent.xin/Documents/0123456789abcdef0123456789abcdef";
        backup.AddDeviceFile(wx + "/DB/MM.sqlite", "db");
        backup.AddDeviceFile(wx + "/mmsetting.archive", MakeWxSettingArchive("wxid_seed", "seed"));
        backup.AddDeviceFile(wx + "/Img/a.pic", "pic");
        backup.AddDirectory("HomeDomain", "Library/Notes");
        ASSERT_TRUE(backup.Write()) << backup.LastError();
        const auto bytes = fuzzfiles::ReadWhole(backup.ManifestPath());
        seeds["manifest"].push_back({"ios" + std::to_string(version), std::string(bytes.begin(), bytes.end())});
        const auto info = fuzzfiles::ReadWhole(backup.Folder() + "/Info.plist");
        seeds["archive"].push_back({"info-plist-" + std::to_string(version), std::string(info.begin(), info.end())});
        const auto top = fuzzfiles::ReadWhole(backup.Folder() + "/Manifest.plist");
        seeds["archive"].push_back({"manifest-plist-" + std::to_string(version), std::string(top.begin(), top.end())});
    }
    seeds["archive"].push_back({"file-blob", BackupBuilder::MakeFileBlob("Library/SMS/sms.db", 4096, {})});
    seeds["archive"].push_back({"folder-blob", BackupBuilder::MakeFileBlob("Library", 0, {}, true)});
    seeds["archive"].push_back(
        {"wx-setting", MakeWxSettingArchive("wxid_abc", "Alice",
                                            {"http://wx.qlogo.cn/mmhead/x/0", "http://wx.qlogo.cn/mmhead/x/132"})});
    seeds["archive"].push_back({"wx-setting-xml", MakeWxSettingArchive("wxid_abc", "Alice", {"x"}, PlistForm::Xml)});

    auto withCap = [](uint8_t cap, const Blob& b) {
        return std::string(1, static_cast<char>(cap)) + std::string(b.begin(), b.end());
    };
    seeds["notebody"].push_back({"note", withCap(4, notebody::NoteStoreBody("Shopping\nmilk\neggs"))});
    seeds["notebody"].push_back(
        {"note-small-cap", withCap(1, notebody::NoteStoreBody("A title\n" + std::string(300, 'x')))});
    seeds["notebody"].push_back({"message", withCap(3, notebody::NoteMessage("inflated already"))});
    seeds["notebody"].push_back({"html", "\x04" + notestore::OldHtml("Title\nline\n\nlast &nbsp;<br>")});
    for (const auto& [name, body] : std::vector<std::pair<std::string, Blob>>{
             {"hello", typedstream::AttributedBody("Hello")},
             {"long-mutable", typedstream::AttributedBody(std::string(300, 'x') + "\xF0\x9F\x98\x80")},
             {"big-endian", typedstream::AttributedBody("\xE4\xBD\xA0\xE5\xA5\xBD", false, true)},
             {"attachment", typedstream::AttributedBody("\xEF\xBF\xBC")},
             {"runs", typedstream::AttributedBodyOf("bold @Ann and plain", typedstream::EBodyForm::Runs, 1)},
             {"link", typedstream::AttributedBodyOf("see https://example.com/p/2 ok", typedstream::EBodyForm::Link, 2)},
             {"detected", typedstream::AttributedBodyOf("call 555 0100 tomorrow", typedstream::EBodyForm::Detected, 3)},
             {"caption", typedstream::AttributedBodyOf("\xEF\xBF\xBCthe view", typedstream::EBodyForm::Attachment, 4)},
             {"trailing", typedstream::AttributedBodyOf("and then some", typedstream::EBodyForm::Trailing, 5)}})
        seeds["typedstream"].push_back({name, std::string(body.begin(), body.end())});
    seeds["notebody"].push_back(
        {"phones", std::string("\x04") + "+86 138 0013 8000 13800138000 555 12 34 +1 (555) 010-1234"});

    const char* out = std::getenv("IOSR_FUZZ_SEEDS");
    for (const auto& [target, list] : seeds) {
        for (const auto& [name, bytes] : list) {
            SCOPED_TRACE(target + "/" + name);
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
            int result = 0;
            if (target == "manifest") result = fuzzmanifest::RunManifest(data, bytes.size());
            if (target == "archive") result = fuzzarchive::RunKeyedArchive(data, bytes.size());
            if (target == "notebody") result = fuzznote::RunNoteBody(data, bytes.size());
            if (target == "typedstream") result = fuzztypedstream::RunTypedStream(data, bytes.size());
            EXPECT_EQ(result, 0);
            if (out) {
                std::filesystem::create_directories(std::string(out) + "/" + target);
                fuzzfiles::WriteWhole(std::string(out) + "/" + target + "/" + name, data, bytes.size());
            }
        }
    }
}
