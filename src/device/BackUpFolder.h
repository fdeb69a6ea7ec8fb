#pragma once
// Backup folders: where they lie, what their "Manifest.plist" says, and which names may be used
// to build their paths.

#include <QString>

#include <vector>

#include "DeviceInfo.h"

// What a backup's "Manifest.plist" tells. Texts the file does not hold are null.
struct ManifestPlist {
    bool IsEncrypted = false;
    QString DeviceName;
    QString ProductVersion;
    QString ProductType;
    QString SerialNumber;
    QString UniqueDeviceID;
    QString Date;  // "yyyy-MM-dd HH:mm:ss" in local time, "" when the file holds no date
};

// Reads "<folder>/Manifest.plist" (XML or binary) through the guarded property-list loader. False
// when it is missing, not a regular file, too large or no property-list dictionary.
bool ReadManifestPlist(const QString& backupFolder, ManifestPlist& out);

// What a backup folder tells of itself: the texts of "Manifest.plist", those it lacks taken from
// "Info.plist" (real copies of backups often hold only "Info.plist", the manifest and the stored
// files); IsEncrypted only from Manifest.plist. False when the folder has neither readable list
// nor a manifest file ("Manifest.db" or "Manifest.mbdb").
bool ReadBackUpDescription(const QString& backupFolder, ManifestPlist& out);

// What keeps a backup folder from being read.
enum class BackUpProblem {
    None,
    NoBackUp,            // none of Manifest.plist, Info.plist, Manifest.db, Manifest.mbdb is there
    Encrypted,           // Manifest.plist marks the backup encrypted
    NoManifest,          // the manifest to load (File) is missing
    ManifestUnreadable,  // a file of the backup (File) is there but cannot be read
    NotRead,             // the folder was not read (another run in progress, a name that cannot be used)
};

struct BackUpFolderCheck {
    BackUpProblem Problem = BackUpProblem::None;
    QString Folder;  // the backup folder
    QString File;    // NoManifest, ManifestUnreadable: the file's name
};

// Whether a backup folder can be analysed, as far as its files tell before the manifest is loaded:
// a backup (ReadBackUpDescription takes it), not encrypted, with the manifest that
// FindBackupManifest chooses, whose first entries can be read (ManifestLooksReadable; else
// ManifestUnreadable). A Manifest.plist that is there but unreadable, with nothing else to go by,
// is ManifestUnreadable too. Reads the folder each time; changes nothing in it.
BackUpFolderCheck CheckBackUpFolder(const QString& folder);

// A UDID from a device or a manifest is used in paths and command lines only when it is made of
// letters, digits and "-" (not first, so that it can never be taken for an option).
bool IsSafeUdid(const QString& udid);

// A name that stands for one folder inside another: not empty, not "." or "..", no "/".
bool IsPlainFolderName(const QString& name);

// The leading decimal integer of a text: blanks skipped, an optional sign, then digits; 0 when
// there are none; clamped to the int range.
int LeadingInt(const QString& text);

// The folder into which device backups are made: "backup" in the application's XDG cache folder.
// Null when there is no cache folder.
QString DefaultCacheBackUpRoot();

// The folder in which local backups are looked for: "MobileSync/Backup" in $XDG_DATA_HOME.
QString DefaultLocalBackUpRoot();

// The backups in a folder: one record per sub-folder that ReadBackUpDescription takes, in name
// order; every other sub-folder is left out with a diagnostic line. A record's identify number is
// the sub-folder's name and its backup path the folder.
std::vector<DeviceInfoPtr> ListLocalBackUps(const QString& root);

// The folder of a local backup: its backup path and its identify number.
QString LocalBackUpFolder(const DeviceInfo& backup);

// A backup folder the user chose anywhere: its parent becomes the backup path and its own name the
// identify number. Null when ReadBackUpDescription does not take the folder.
DeviceInfoPtr LocalBackUpFromFolder(const QString& chosenFolder);
