#pragma once
// The statistics posts of the application's launch and quit, off the main thread.
//
// At launch: configure the shared client from the configuration and the edition, then post the
// install record (once per installation: until a post was accepted) and then the daily-active
// record (once per local calendar day), in that order, on a worker thread. At quit: post the
// collected event logs on a worker thread and wait for it (at most the client's time-out).
//
// Configuration entries (the "Configuration" table): "URL_Statistics_EN" (the statistics server of
// the English and traditional-Chinese editions) and "URL_Statistics_CN" (simplified Chinese), each
// with its scheme; "Statistics_Key", the 16-character key. Without a server nothing is sent.
//
//   ConfigureStatistics(*UserActionAnalysis::shareInstance(), *Configuration::shareInstance(),
//                       version, osText);
//   launchPosts_ = StartLaunchStatistics(*UserActionAnalysis::shareInstance(),
//                                        *Configuration::shareInstance());   // keep the future
//   ...
//   PostQuitStatistics(*UserActionAnalysis::shareInstance());

#include <QDate>
#include <QString>

#include <future>

class Configuration;
class UserActionAnalysis;

inline constexpr int kStatisticsAppId = 9;

// The operating-system text of the records: "Linux-" and the VERSION_ID of the os-release file
// ("Linux-12"), or "Linux" when the file or the entry is missing or empty.
QString StatisticsOsText(const QString& osReleasePath = QStringLiteral("/etc/os-release"));

// The statistics server of an edition: "URL_Statistics_EN" for 0 and 2, "URL_Statistics_CN"
// otherwise; "" when not configured.
QString StatisticsHost(const Configuration& config);

// Sets the server, key, operating-system text, application id 9, version, channel code (the
// configuration's "Partner_En" for editions 0 and 2, "Partner_Cn" otherwise) and machine code.
void ConfigureStatistics(UserActionAnalysis& client, const Configuration& config, const QString& version,
                         const QString& osText);

// The install record, synchronously, unless the settings show it was posted; an accepted post is
// recorded. True when the record is (now or before) posted.
bool UpInstallation(UserActionAnalysis& client, Configuration& config);
// The daily-active record, synchronously, unless it was posted on `today`; an accepted post
// records `today`.
bool UpActive(UserActionAnalysis& client, Configuration& config, const QDate& today);

// UpInstallation then, once the install record is posted, UpActive, on a worker thread. The future ends when both are
// done (each waits at most the client's time-out); its destructor waits for it.
std::future<void> StartLaunchStatistics(UserActionAnalysis& client, Configuration& config,
                                        const QDate& today = QDate::currentDate());

// The event logs (EventAction, synchronous) on a worker thread; waits for it and returns its
// result (0 when there were no logs or the post failed).
int PostQuitStatistics(UserActionAnalysis& client);
