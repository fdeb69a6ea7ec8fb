#pragma once
// Helpers of the results tests: a recording page delegate, a fixed time zone, folders and files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <utility>
#include <vector>

#include "NSSalvaneCategoryPage.h"

// Records every report of the pages it is the delegate of.
struct RecordingDelegate : NSSalvaneDataUpdateDelegate {
    std::vector<std::pair<long, unsigned long>> Counts;
    std::vector<std::pair<long, bool>> Selections;
    void UpdateSalvaneFileNum(long category, unsigned long count) override { Counts.emplace_back(category, count); }
    void ViewisAllSelect(long category, bool isSelect) override { Selections.emplace_back(category, isSelect); }
};

// Sets the process time zone for the life of the object.
class FixedTimeZone {
public:
    explicit FixedTimeZone(const char* tz) : Old(qgetenv("TZ")), HadOld(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~FixedTimeZone()
    {
        if (HadOld) qputenv("TZ", Old);
        else qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray Old;
    bool HadOld;
};

// While it lives, files of the process can grow to at most `bytes` (writes beyond fail with
// EFBIG, as on a full disk).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Old);
        rlimit limit = Old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }

private:
    rlimit Old{};
    void (*OldHandler)(int) = nullptr;
};

// While it lives, the calling thread reaches files as an unprivileged user, so that folder
// permissions hold also when the tests run as root. Nothing changes for other users.
class UnprivilegedFiles {
public:
    explicit UnprivilegedFiles(bool enable = true)
    {
        if (enable && geteuid() == 0) {
            setfsuid(65534);
            setfsgid(65534);
            Changed = true;
        }
    }
    ~UnprivilegedFiles()
    {
        if (Changed) {
            setfsuid(0);
            setfsgid(0);
        }
    }

private:
    bool Changed = false;
};

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry below a folder, as paths relative to it, sorted.
inline QStringList TreeOf(const QString& folder)
{
    QStringList out;
    const QDir root(folder);
    std::vector<QString> pending{folder};
    while (!pending.empty()) {
        const QString dir = pending.back();
        pending.pop_back();
        for (const QFileInfo& info :
             QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            out.append(root.relativeFilePath(info.filePath()));
            if (info.isDir() && !info.isSymLink()) pending.push_back(info.filePath());
        }
    }
    out.sort();
    return out;
}
