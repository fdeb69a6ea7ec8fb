// scan_bench [--dump FILE] BACKUP_DIR [IOS_MAJOR] [MASK]
//
// Runs one scan engine over a backup folder the way the application does: the manifest is loaded
// (its kind chosen by the iOS version, which comes from Manifest.plist when not given), the WeChat
// accounts are looked up when a WeChat category is chosen, and every category runs when no mask
// is given. Prints tab-separated lines: "<scan type>\t<live>\t<deleted>" per category delivered
// (SMS and WeChat chats count messages), then "elapsed_ms\tT" and "peak_rss_kb\tK".
// With --dump, every delivered record is also written to FILE as one JSON line (RecordDump.h): its
// scan type, deleted flag and fields; SMS and WeChat chats one line per message with its partner.

#include <plist/plist.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CScanManager.h"
#include "RecordDump.h"
#include "backup/CMbdbFileParser.h"

namespace {

// The major iOS version of "Lockdown"/"ProductVersion" in the folder's Manifest.plist; 0 when
// unknown.
int ManifestVersion(const std::string& folder)
{
    std::ifstream in(folder + "Manifest.plist", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty()) return 0;
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (!root) return 0;
    int major = 0;
    plist_t version = plist_access_path(root, 2, "Lockdown", "ProductVersion");
    if (version && plist_get_node_type(version) == PLIST_STRING) {
        char* text = nullptr;
        plist_get_string_val(version, &text);
        if (text) major = std::atoi(text);
        free(text);
    }
    plist_free(root);
    return major;
}

bool Exists(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

struct SCounts {
    long Live = 0;
    long Deleted = 0;
    void Add(bool deleted) { ++(deleted ? Deleted : Live); }
};

class BenchReceiver : public IScanProgress {
public:
    std::vector<std::pair<EScanType, SCounts>> Lines;
    std::FILE* Dump = nullptr;  // JSON lines of every record when set

    void OnScanData(EScanType code, const void* first) override
    {
        if (code == SCANTYPE_NONE) return;
        // SMS and WeChat chats count messages; media files are all present.
        SCounts c;
        ForEachDumpRecord(code, first, [&](const SDumpRecord& r) {
            c.Add(r.Deleted);
            if (!Dump) return;
            const std::string line = DumpJsonLine(r) + '\n';
            std::fwrite(line.data(), 1, line.size(), Dump);
        });
        Lines.emplace_back(code, c);
    }
    void OnProgress(EScanType, int, int, int, int) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    const char* dumpPath = nullptr;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--dump" && i + 1 < argc) dumpPath = argv[++i];
        else args.push_back(argv[i]);
    }
    if (args.empty() || args.size() > 3) {
        std::fprintf(stderr, "usage: %s [--dump FILE] BACKUP_DIR [IOS_MAJOR] [MASK]\n", argv[0]);
        return 2;
    }
    std::string folder = args[0];
    if (folder.empty() || folder.back() != '/') folder += '/';
    const int version = args.size() > 1 ? std::atoi(args[1]) : ManifestVersion(folder);
    const uint32_t mask = args.size() > 2 ? static_cast<uint32_t>(std::strtoul(args[2], nullptr, 0)) : SCANTYPE_ALL;

    const auto start = std::chrono::steady_clock::now();

    // As the analysis does: "Manifest.db" from iOS 10 on, "Manifest.mbdb" before; a backup whose
    // version is unknown is read with the manifest it has.
    std::string manifest = folder + (version >= 10 ? "Manifest.db" : "Manifest.mbdb");
    if (version == 0 && !Exists(manifest)) manifest = folder + "Manifest.db";
    CMbdbFileParser parser;
    parser.TraceItems = false;  // the figures are the only output
    if (!parser.LoadManifest(manifest.c_str(), folder.c_str(), version)) {
        std::fprintf(stderr, "cannot read the manifest %s\n", manifest.c_str());
        return 1;
    }
    if (mask & (SCANTYPE_WXCONTACT | SCANTYPE_WXCHAT)) parser.SearchWXAccount();

    BenchReceiver receiver;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> dump(nullptr, &std::fclose);
    if (dumpPath) {
        dump.reset(std::fopen(dumpPath, "wb"));
        if (!dump) {
            std::fprintf(stderr, "cannot write %s\n", dumpPath);
            return 1;
        }
        receiver.Dump = dump.get();
    }
    {
        CScanManager engine(mask, folder.c_str(), version, &receiver, &parser);
        engine.SetMediaSuffixes(SMediaSuffixes::Defaults());
        engine.Run();
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();

    if (dump && std::fclose(dump.release()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", dumpPath);
        return 1;
    }
    for (const auto& [code, c] : receiver.Lines)
        std::printf("%s\t%ld\t%ld\n", ScanTypeName(code), c.Live, c.Deleted);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("elapsed_ms\t%lld\n", static_cast<long long>(elapsed));
    std::printf("peak_rss_kb\t%ld\n", usage.ru_maxrss);
    return 0;
}
