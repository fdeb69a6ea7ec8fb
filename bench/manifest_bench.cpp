// Loads a backup's manifest as the application does and prints what it found and how long it took.
//
//   manifest_bench BACKUP_DIR [IOS_MAJOR] [--trace]
//
// Without IOS_MAJOR the major version comes from "Lockdown"/"ProductVersion" of Manifest.plist,
// else from "Product Version" of Info.plist, else from the manifest file there is (Manifest.db:
// 10, Manifest.mbdb: 9). As in the application, "Manifest.db" is read from iOS 10 on,
// "Manifest.mbdb" before. Output,
// tab-separated: "items N", one "category K N" for K = 1..9, and last "elapsed_ms T" (the load
// alone). The per-item trace of "Manifest.mbdb" is off unless --trace is given (it then goes to
// standard output before the figures).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CMbdbFileParser.h"
#include "BackupFolderInfo.h"

int main(int argc, char** argv)
{
    std::string folder;
    int ios = 0;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0) trace = true;
        else if (folder.empty()) folder = argv[i];
        else ios = std::atoi(argv[i]);
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: manifest_bench BACKUP_DIR [IOS_MAJOR] [--trace]\n");
        return 2;
    }
    // As the analysis does: Manifest.plist's version, else Info.plist's, else the manifest file
    // there is; a version given chooses the kind itself.
    const SBackupManifest found = FindBackupManifest(folder, ios);
    if (found.Path.empty()) {
        std::fprintf(stderr, "manifest_bench: %s\n", found.Error.c_str());
        return 1;
    }
    const std::string& manifest = found.Path;
    ios = found.Version;

    CMbdbFileParser parser;
    parser.TraceItems = trace;
    parser.Clear();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = parser.LoadManifest(manifest.c_str(), folder.c_str(), ios);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "manifest_bench: cannot load %s\n", manifest.c_str());
        return 1;
    }
    std::printf("items\t%zu\n", parser.AllItems.size());
    for (int k = 1; k <= 9; ++k) std::printf("category\t%d\t%zu\n", k, parser.GetFileList(k)->size());
    std::printf("elapsed_ms\t%.1f\n", ms);
    return 0;
}
