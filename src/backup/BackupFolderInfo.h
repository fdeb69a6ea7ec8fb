#pragma once
// What a backup folder says of itself before its manifest is loaded: the device and backup texts
// of its property lists, and which manifest the reading side loads, as which iOS version.
//
// Real copies of backups are often incomplete: only "Info.plist", the manifest and the stored
// files. The version then comes from "Info.plist" ("Product Version") when "Manifest.plist" lacks
// "Lockdown"/"ProductVersion"; when both lack it, the manifest file that exists tells the kind:
// "Manifest.db" is written from iOS 10 on, "Manifest.mbdb" before.
//
// Every property list is read through the guarded loader (CKeyedArchive, with the modest tree
// bound): a small hostile file cannot take more than a few megabytes. Only regular files are
// opened, never waiting on a FIFO. Nothing in the folder is created or changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The texts of "Manifest.plist" (the top dictionary and its "Lockdown" dictionary).
struct SManifestPlist {
    bool IsEncrypted = false;
    std::optional<std::string> DeviceName, ProductVersion, ProductType, SerialNumber, UniqueDeviceID;
    std::optional<int64_t> Date;  // "Date", Unix seconds
};
// Reads "<folder>/Manifest.plist" (binary or XML). False when it is missing, not a regular file,
// larger than the loader takes, or no property-list dictionary.
bool ReadManifestPlistFile(const std::string& folder, SManifestPlist& out);

// The same texts from "<folder>/Info.plist" ("Device Name", "Product Version", "Product Type",
// "Serial Number", "Unique Identifier", "Last Backup Date"; it tells nothing of encryption).
bool ReadInfoPlistFile(const std::string& folder, SManifestPlist& out);

// The version text of the backup: "Lockdown"/"ProductVersion" of Manifest.plist, else
// "Product Version" of Info.plist; none when neither holds it as a text.
std::optional<std::string> BackupProductVersion(const std::string& folder);

// The leading decimal integer of a text: blanks skipped, an optional sign, then digits; 0 when
// there are none; clamped to the int range ("10.3.1" gives 10).
int LeadingInteger(std::string_view text);

// Whether the dotted version is above the other, component by component, each component's leading
// integer compared as a number; when all shared components are equal, the version is above when
// it has more components and they add up above 0. Null stands for no text (no components).
bool IsVersionAbove(const std::string* version, const std::string* than);

// The manifest to load and the version to read it as.
struct SBackupManifest {
    std::string Path;              // "<folder>/Manifest.db" or "<folder>/Manifest.mbdb"; "" when there is none
    int Version = 0;               // the iOS major version the reading side works with
    bool VersionFromKind = false;  // no property list gave it: 10 or 9 by the manifest's kind
    std::string Error;             // when Path is "": what is missing, naming the folder
};
// With a version from the property lists (a text with a leading number above 0): "Manifest.db" when
// it is above 9.9.9, else "Manifest.mbdb" (that file must exist). Without one: "Manifest.db" when
// it exists (version 10), else "Manifest.mbdb" (version 9). Neither: Path "" and Error names the
// folder. A version given (above 0, as on a benchmark's command line) chooses the kind itself
// ("Manifest.db" from 10 on), without looking at the folder.
SBackupManifest FindBackupManifest(const std::string& folder, int givenVersion = 0);
