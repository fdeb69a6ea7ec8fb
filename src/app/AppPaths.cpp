/*
 * Names are turned into paths here by putting a shared root in front of them, while the cache
 * folder is built from the platform's generic cache location. ReadResource goes through
 * ResourcePath and ResourceRoot, so a changed root takes effect at the next read. A mutex guards
 * the root.
 */
#include "AppPaths.h"

#include <QFile>
#include <QStandardPaths>

#include <mutex>

namespace {

std::mutex g_rootMutex;
QString g_root;  // empty: the compiled-in resources

}  // namespace

QString AppBundleIdentifier() { return QStringLiteral("iosrecover"); }

QString AppCacheFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) return QString();
    return base + QLatin1Char('/') + AppBundleIdentifier();
}

QString ResourceRoot()
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return g_root.isEmpty() ? QStringLiteral(":/") : g_root;
}

void SetResourceRoot(const QString& root)
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = root;
    // ResourcePath joins root and name without a separator, so "/tmp/res" has to be stored as
    // "/tmp/res/".
    if (!g_root.isEmpty() && !g_root.endsWith(QLatin1Char('/'))) g_root += QLatin1Char('/');
}

QString ResourcePath(const QString& name) { return ResourceRoot() + name; }

QByteArray ReadResource(const QString& name, bool* ok)
{
    QFile file(ResourcePath(name));
    const bool opened = file.open(QIODevice::ReadOnly);
    QByteArray data;
    if (opened) data = file.readAll();
    // readAll() reports a failure through error() alone; an empty result may just as well be an
    // empty file.
    if (ok) *ok = opened && file.error() == QFileDevice::NoError;
    return data;
}
