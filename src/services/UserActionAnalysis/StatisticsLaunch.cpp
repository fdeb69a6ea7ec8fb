/*
 * Fills the statistics client from the configuration and decides which launch and quit records to
 * post and when. ConfigureStatistics must run before the posts, which need its server and key. The
 * install and daily-active posts each check a mark in the configuration, post synchronously and
 * save the mark only on success, so a failed post is tried again by a later call. Worker threads
 * keep the launch posts off the calling thread, while the quit post is waited for.
 */
#include "StatisticsLaunch.h"

#include "UserActionAnalysis.h"
#include "app/Configuration.h"

#include <QDebug>
#include <QFile>

#include <thread>

namespace {

bool EnglishServer(const Configuration& config) { return config.getLanguage() == 0 || config.getLanguage() == 2; }

}  // namespace

QString StatisticsOsText(const QString& osReleasePath)
{
    QFile file(osReleasePath);
    if (file.open(QIODevice::ReadOnly)) {
        // Reads at most 64 KiB, whatever the path points to.
        const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
        for (const QByteArray& line : lines) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.startsWith("VERSION_ID=")) continue;
            // Skips the 11 characters of "VERSION_ID="; matching quotes are then removed, so
            // VERSION_ID="12" gives "Linux-12".
            QByteArray value = trimmed.mid(11).trimmed();
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                value = value.mid(1, value.size() - 2);
            }
            const QString version = QString::fromUtf8(value).trimmed();
            if (!version.isEmpty()) return QStringLiteral("Linux-") + version;
        }
    }
    return QStringLiteral("Linux");
}

QString StatisticsHost(const Configuration& config)
{
    return config
        .ConfigValue(EnglishServer(config) ? QStringLiteral("URL_Statistics_EN") : QStringLiteral("URL_Statistics_CN"))
        .value_or(QString())
        .trimmed();
}

void ConfigureStatistics(UserActionAnalysis& client, const Configuration& config, const QString& version,
                         const QString& osText)
{
    client.SetDomainName(StatisticsHost(config));
    client.SetKey(config.ConfigValue(QStringLiteral("Statistics_Key")).value_or(QString()).toUtf8());
    client.SetOS(osText);
    client.SetAppId(kStatisticsAppId);
    client.SetVersion(version);
    client.SetChannelCode(EnglishServer(config) ? config.Partner_En() : config.Partner_Cn());
    client.SetMachineCode(config.MachineCode());
}

bool UpInstallation(UserActionAnalysis& client, Configuration& config)
{
    if (config.isStatInstallation()) {
        qInfo("install record already posted");
        return true;
    }
    // The 1 asks for a synchronous post, so the result tells whether the server accepted the
    // record, not merely that sending began.
    if (client.ProductAction(UserActionAnalysis::kTypeInstall, 1) == 0) return false;
    config.SaveStatInstallation();
    qInfo("install record posted");
    return true;
}

bool UpActive(UserActionAnalysis& client, Configuration& config, const QDate& today)
{
    if (config.isStatActive(today)) {
        qInfo("daily-active record already posted today");
        return true;
    }
    if (client.ProductAction(UserActionAnalysis::kTypeActive, 1) == 0) return false;
    config.SaveStatActive(today);
    qInfo("daily-active record posted");
    return true;
}

std::future<void> StartLaunchStatistics(UserActionAnalysis& client, Configuration& config, const QDate& today)
{
    // The client and the configuration are captured by reference and must outlive the returned
    // future; the date is copied.
    return std::async(std::launch::async, [&client, &config, today] {
        // Both marks share one settings entry, and a daily mark also reads as "installed": the
        // daily-active record waits until the install record is posted, so that one is never lost.
        if (UpInstallation(client, config)) UpActive(client, config, today);
    });
}

int PostQuitStatistics(UserActionAnalysis& client)
{
    int result = 0;
    std::thread worker([&] { result = client.EventAction(1); });
    // Joining before the return makes it valid for the worker to write the local result by
    // reference.
    worker.join();
    return result;
}
