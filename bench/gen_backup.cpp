// Makes a large test backup for the manifest benchmark.
//
//   gen_backup OUT_DIR IOS_MAJOR [FILES] [--files]
//
// FILES (default 100000) entries of size above 0, spread over media, messages, WeChat, other apps
// and system folders as on a real phone, plus one folder entry per ten files. IOS_MAJOR below 10
// writes "Manifest.mbdb", from 10 on "Manifest.db". Stored files are written only with --files
// (they take one disk block each); the manifest alone is what the benchmark reads.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BackupBuilder.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: gen_backup OUT_DIR IOS_MAJOR [FILES] [--files]\n");
        return 2;
    }
    const int ios = std::atoi(argv[2]);
    long files = 100000;
    bool writeFiles = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0) writeFiles = true;
        else files = std::atol(argv[i]);
    }
    if (ios < 2 || files < 1) {
        std::fprintf(stderr, "gen_backup: bad IOS_MAJOR or FILES\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    BackupBuilder b(ios, argv[1]);
    char path[256];
    for (long i = 0; i < files; ++i) {
        std::string domain;
        const long k = i / 10;
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
            domain = "MediaDomain";
            std::snprintf(path, sizeof path, "Media/DCIM/%03ldAPPLE/IMG_%05ld.JPG", 100 + k / 1000, i);
            break;
        case 4:
            domain = "HomeDomain";
            std::snprintf(path, sizeof path, "Library/SMS/Attachments/%02lx/%02ld/IMG_%ld.jpeg", k % 256, k % 100, i);
            break;
        case 5:
            domain = "AppDomain-com.tencent.xin";
            std::snprintf(path, sizeof path, "Documents/%032lx/Img/%08lx/%ld.pic", k % 3, k, i);
            break;
        case 6:
        case 7:
            std::snprintf(path, sizeof path, "AppDomain-com.example.app%ld", k % 50);
            domain = path;
            std::snprintf(path, sizeof path, "Library/Caches/cache.db/%ld/%ld.data", k % 40, i);
            break;
        case 8:
            domain = "HomeDomain";
            std::snprintf(path, sizeof path, "Library/Preferences/com.example.setting%ld.plist", i);
            break;
        default:
            domain = "AppDomainGroup-group.com.example.shared";
            std::snprintf(path, sizeof path, "Library/Application Support/item%ld.bin", i);
            break;
        }
        const BackupFileTimes t{1500000000 + i, 1500000000 + 2 * i, 1400000000 + i};
        if (writeFiles) b.AddFile(domain, path, std::string(16 + i % 100, 'x'), t);
        else b.AddEntryOnly(domain, path, 1000 + i % 100000, t);
        if (i % 10 == 9) {
            std::snprintf(path, sizeof path, "Library/Folder%ld", i);
            b.AddDirectory("HomeDomain", path);
        }
    }
    if (!b.Write()) {
        std::fprintf(stderr, "gen_backup: %s\n", b.LastError().c_str());
        return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("folder\t%s\nfiles\t%ld\nmanifest\t%s\nelapsed_ms\t%.0f\n", b.Folder().c_str(), files,
                b.ManifestPath().c_str(), ms);
    return 0;
}
