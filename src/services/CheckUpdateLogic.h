#pragma once
// The update check without widgets: the edition's update address, the reading of the reply and the
// comparison of dotted versions.
//
// The reply is a JSON object of texts: "version" (the newest version, e.g. "2.1.3"), "info" (release
// notes) and "download" (the download page). Anything else - no reply, a status other than 200, no
// JSON, a top level that is not an object, no "version", a member that is not a text - is the
// "could not check" outcome, never "current version".
//
// Configuration entries: "URL_Update_EN", "URL_Update_CN", "URL_Update_CF" (the update server of
// each edition, with its scheme). Without one the check sends nothing and cannot check.
//
//   CheckUpdateLogic check(UpdateAddress(*Configuration::shareInstance()), runningVersion);
//   connect(&check, &CheckUpdateLogic::finished, ...);  check.Start();

#include <QObject>
#include <QString>
#include <QUrl>

class Configuration;
struct HttpReply;

enum class UpdateOutcome { Newer, Current, Failed };

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::Failed;
    bool hasInfo = false;  // the reply carried "info"
    QString info;
    QString download;  // "" unless a newer version names its page
};

// True when version `a` is bigger than `b`: dotted components compared by their integer values
// (leading blanks and sign, then digits; 0 when none); when all shared components are equal, `a` is
// bigger only if it has more components and its extra ones sum above 0.
bool isVersion(const QString& a, const QString& b);

// The path each edition asks for: "/ios/macos/update/newversionex.htm" for 2 (traditional
// Chinese), "/ios/macos/update/newversion.htm" otherwise.
QString UpdatePath(qint64 edition);
// The edition's update server ("URL_Update_EN" for 0, "_CF" for 2, "_CN" otherwise) plus the path;
// an empty address when no server is configured.
QUrl UpdateAddress(const Configuration& config);

UpdateResult ReadUpdateReply(const HttpReply& reply, const QString& runningVersion);

// One check: asks the address once and reports the outcome on the thread it lives on.
class CheckUpdateLogic : public QObject {
    Q_OBJECT

public:
    CheckUpdateLogic(QUrl address, QString runningVersion, QObject* parent = nullptr);

    void Start();
    bool isLoad() const { return isLoad_; }
    const UpdateResult& result() const { return result_; }
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }

signals:
    void finished();

private:
    QUrl address_;
    QString runningVersion_;
    bool isLoad_ = false;
    UpdateResult result_;
    int timeoutMs_ = 10000;
};
