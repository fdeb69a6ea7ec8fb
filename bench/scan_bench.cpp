// scan_bench [--dump FILE] BACKUP_DIR [IOS_MAJOR] [MASK]
// scan_bench --explain DB PAGE
//
// Runs one scan engine over a backup folder the way the application does: the manifest is loaded
// (its kind chosen by the iOS version, which comes from Manifest.plist, else Info.plist, else the
// manifest file there is, when not given), the WeChat
// accounts are looked up when a WeChat category is chosen, and every category runs when no mask
// is given. Prints tab-separated lines: "<scan type>\t<live>\t<deleted>" per category delivered
// (SMS and WeChat chats count messages), then "elapsed_ms\tT" and "peak_rss_kb\tK". A damaged
// manifest is read as far as its whole entries go, and standard error says how many were read.
// With --dump, every delivered record is also written to FILE as one JSON line (RecordDump.h): its
// scan type, deleted flag and fields; SMS and WeChat chats one line per message with its partner.
// With --explain, no scan: the carver's decisions on the candidate rows of one page of a database
// file, each table carved with its family's rules and options, each row once with what its parser
// did with it, and the readings and free blocks refused with their reasons (PAGE 0: every page, the
// summary only), ExplainPage.h.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BackgroundRelease.h"
#include "CScanManager.h"
#include "ExplainPage.h"
#include "RecordDump.h"
#include "backup/BackupFolderInfo.h"
#include "backup/CMbdbFileParser.h"

namespace {

struct SCounts {
    long Live = 0;
    long Deleted = 0;
    void Add(bool deleted) { ++(deleted ? Deleted : Live); }
};

class BenchReceiver : public IScanProgress {
public:
    std::vector<std::pair<EScanType, SCounts>> Lines;
    std::FILE* Dump = nullptr;  // JSON lines of every record when set

    void OnScanData(const ScanDelivery& delivery) override
    {
        const EScanType code = CodeOf(delivery);
        if (code == SCANTYPE_NONE) return;
        // SMS and WeChat chats count messages; media files are all present.
        // Without a dump only the deleted flags are walked: the fields are made for the dump alone.
        SCounts c;
        ForEachDumpRecord(
            delivery,
            [&](const SDumpRecord& r) {
                c.Add(r.Deleted);
                if (!Dump) return;
                const std::string line = DumpJsonLine(r) + '\n';
                std::fwrite(line.data(), 1, line.size(), Dump);
            },
            Dump ? EDumpDetail::Fields : EDumpDetail::DeletedOnly);
        Lines.emplace_back(code, c);
    }
    void OnProgress(EScanType, int, int, int, int) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "--explain")
        return ExplainPage(argv[2], std::strtoull(argv[3], nullptr, 10), stdout);
    const char* dumpPath = nullptr;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--dump" && i + 1 < argc) dumpPath = argv[++i];
        else args.push_back(argv[i]);
    }
    if (args.empty() || args.size() > 3) {
        std::fprintf(stderr, "usage: %s [--dump FILE] BACKUP_DIR [IOS_MAJOR] [MASK]\n       %s --explain DB PAGE\n",
                     argv[0], argv[0]);
        return 2;
    }
    std::string folder = args[0];
    if (folder.empty() || folder.back() != '/') folder += '/';
    const uint32_t mask = args.size() > 2 ? static_cast<uint32_t>(std::strtoul(args[2], nullptr, 0)) : SCANTYPE_ALL;

    const auto start = std::chrono::steady_clock::now();

    // As the analysis does: the version from Manifest.plist, else from Info.plist, else by the
    // manifest file there is; "Manifest.db" from iOS 10 on, "Manifest.mbdb" before. A version given
    // on the command line chooses the kind itself.
    const SBackupManifest found = FindBackupManifest(folder, args.size() > 1 ? std::atoi(args[1]) : 0);
    if (found.Path.empty()) {
        std::fprintf(stderr, "scan_bench: %s\n", found.Error.c_str());
        return 1;
    }
    const std::string& manifest = found.Path;
    const int version = found.Version;
    CMbdbFileParser parser;
    parser.TraceItems = false;  // the figures are the only output
    if (!parser.LoadManifest(manifest.c_str(), folder.c_str(), version)) {
        std::fprintf(stderr, "cannot read the manifest %s\n", manifest.c_str());
        return 1;
    }
    if (parser.Damaged)
        std::fprintf(stderr, "the manifest %s is damaged: %llu entries read before the damage\n", manifest.c_str(),
                     static_cast<unsigned long long>(parser.EntriesRead));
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
        auto engine = std::make_unique<CScanManager>(mask, folder.c_str(), version, &receiver, &parser);
        engine->SetMediaSuffixes(SMediaSuffixes::Defaults());
        engine->Run();
        // As the application does once the results are delivered: freed on the release thread.
        ReleaseInBackground(std::move(engine));
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    WaitForBackgroundReleases();

    if (dump && std::fclose(dump.release()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", dumpPath);
        return 1;
    }
    for (const auto& [code, c] : receiver.Lines) std::printf("%s\t%ld\t%ld\n", ScanTypeName(code), c.Live, c.Deleted);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("elapsed_ms\t%lld\n", static_cast<long long>(elapsed));
    std::printf("peak_rss_kb\t%ld\n", usage.ru_maxrss);
    return 0;
}
