#pragma once
// The one entry point of the manifest fuzzer and of its corpus replay.
//
// Input: the bytes of a manifest file. They are loaded as the backup's manifest through the file
// (either kind, told apart by the first bytes, as a real load does), and once more as the records
// of a "Manifest.mbdb" from memory (behind the "mbdb" header when they lack it). Over each loaded
// manifest: every category list, the stored name of every item, the WeChat account search and
// the media listers of the scan engine.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CMbdbFileParser.h"
#include "CScanManager.h"
#include "FuzzFiles.h"

namespace fuzzmanifest {

class NullReceiver : public IScanProgress {
public:
    void OnScanData(const ScanDelivery&) override {}
    void OnProgress(EScanType, int, int, int, int) override {}
};

inline fuzzfiles::ScratchFolder& Scratch()
{
    static fuzzfiles::ScratchFolder folder("manifest");
    return folder;
}

inline void Walk(CMbdbFileParser& manifest, const std::string& folder, int version)
{
    char out[260];
    for (int category = 0; category <= 10; ++category) {
        std::list<CMBDBItem*>* list = manifest.GetFileList(category);
        if (!list) continue;
        size_t n = 0;
        for (const CMBDBItem* item : *list) {
            if (++n > 64) break;
            manifest.GetBackUpFileName(category, item->DevicePath.c_str(), out);
        }
    }
    manifest.SearchWXAccount();
    manifest.SearchWXAccount();  // a second search adds nothing
    manifest.FindWxAccount(0);

    NullReceiver receiver;
    CScanManager engine(SCANTYPE_MEDIA_MASK, folder.c_str(), version, &receiver, &manifest);
    engine.SetWorkFolder(Scratch().File("work"));
    engine.SetMediaSuffixes(SMediaSuffixes::Defaults());
    engine.Run();
}

inline int RunManifest(const uint8_t* data, size_t size)
{
    static const std::string folder = Scratch().Path;
    static const std::string path = Scratch().File("Manifest");
    // The version follows the kind: stored names with or without their two-digit folder.
    const bool database = size >= 15 && std::memcmp(data, "SQLite format 3", 15) == 0;
    const int version = database ? 14 : 9;

    if (fuzzfiles::WriteWhole(path, data, size)) {
        CMbdbFileParser manifest;
        manifest.TraceItems = false;
        manifest.LoadManifest(path.c_str(), folder.c_str(), version);
        Walk(manifest, folder, version);
        manifest.Clear();
    }

    // The records again from memory, also when the file lacked the header.
    std::vector<uint8_t> mbdb;
    if (size < 6 || std::memcmp(data, "mbdb\x05\x00", 6) != 0) mbdb.assign({'m', 'b', 'd', 'b', 5, 0});
    mbdb.insert(mbdb.end(), data, data + size);
    CMbdbFileParser manifest;
    manifest.TraceItems = false;
    manifest.BackUpPath = folder;
    manifest.Version = 9;
    manifest.ParseMbdbFile(mbdb.data(), mbdb.size());
    Walk(manifest, folder, 9);
    return 0;
}

}  // namespace fuzzmanifest
