#pragma once
// Where the application keeps its own files and finds its resources.
//
// Resources (the "Configuration" table, the text tables "EN", "CN" and "CF", "exc/..." and the
// images) are the files of src/resources/, compiled into the program under ":/" with their paths
// relative to that folder. Tests may point the resource root at a folder of their own.
//
// Work files and the settings file live in the application's cache folder: the user's cache folder
// (XDG_CACHE_HOME, else ~/.cache) plus the application identifier.

#include <QByteArray>
#include <QString>

// The application identifier: the name of its folder in the user's cache folder.
QString AppBundleIdentifier();

// The user's cache folder plus the application identifier, without a trailing slash. "" when the
// platform names no cache folder. The folder is not created here.
QString AppCacheFolder();

// The folder resources are read from, ending in "/": ":/" (compiled in) unless changed.
QString ResourceRoot();
// Replaces the resource root (a trailing "/" is added when missing); "" restores ":/".
void SetResourceRoot(const QString& root);

// The path of a resource by its name relative to the root, e.g. "EN.plist" or "exc/conf".
QString ResourcePath(const QString& name);

// The whole content of a resource; ok (when given) tells whether it could be read.
QByteArray ReadResource(const QString& name, bool* ok = nullptr);
