/*
 * Asks a server whether a newer release exists. UpdateAddress picks the host and page for the
 * configured edition, Start sends the request, and ReadUpdateReply turns the reply into an
 * UpdateResult by comparing versions with isVersion. The result is stored before finished() is
 * emitted.
 */
#include "CheckUpdateLogic.h"

#include "app/Configuration.h"
#include "app/HttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>

// True when a is newer than b. Parts are compared as numbers from the left and the first
// difference decides, so "2.10" beats "2.9", which a text comparison would get wrong.
bool isVersion(const QString& a, const QString& b)
{
    const QStringList as = a.split(QLatin1Char('.'));
    const QStringList bs = b.split(QLatin1Char('.'));
    const qsizetype shared = std::min(as.size(), bs.size());
    for (qsizetype i = 0; i < shared; ++i) {
        const qint64 x = Configuration::TextIntegerValue(as[i]);
        const qint64 y = Configuration::TextIntegerValue(bs[i]);
        if (x != y) return x > y;
    }
    if (as.size() <= bs.size()) return false;
    qint64 extra = 0;
    for (qsizetype i = shared; i < as.size(); ++i) extra += Configuration::TextIntegerValue(as[i]);
    // Extra parts count only if they add up to more than zero: "1.2.1" is newer than "1.2", but
    // "1.2.0" is not.
    return extra > 0;
}

QString UpdatePath(qint64 edition)
{
    return edition == 2 ? QStringLiteral("/ios/macos/update/newversionex.htm")
                        : QStringLiteral("/ios/macos/update/newversion.htm");
}

QUrl UpdateAddress(const Configuration& config)
{
    const qint64 edition = config.getLanguage();
    const QString key = edition == 0   ? QStringLiteral("URL_Update_EN")
                        : edition == 2 ? QStringLiteral("URL_Update_CF")
                                       : QStringLiteral("URL_Update_CN");
    QString host = config.ConfigValue(key).value_or(QString()).trimmed();
    // An edition without a configured host gives an empty address; trailing slashes are dropped
    // because UpdatePath begins with one.
    if (host.isEmpty()) return QUrl();
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    return QUrl(host + UpdatePath(edition));
}

UpdateResult ReadUpdateReply(const HttpReply& reply, const QString& runningVersion)
{
    UpdateResult result;
    // A failed or malformed reply returns the result untouched, so its default outcome stands for
    // "no answer".
    if (!reply.ok() || reply.status != 200 || reply.body.isEmpty()) return result;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return result;
    const QJsonObject object = doc.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue info = object.value(QLatin1String("info"));
    const QJsonValue download = object.value(QLatin1String("download"));
    if (!version.isString()) return result;
    // Both fields may be missing, but one of another type, null included, rejects the whole reply.
    if (!(info.isUndefined() || info.isString()) || !(download.isUndefined() || download.isString())) {
        return result;
    }
    if (!isVersion(version.toString(), runningVersion)) {
        result.outcome = UpdateOutcome::Current;
        return result;
    }
    result.outcome = UpdateOutcome::Newer;
    // Tells an empty info text from a missing one, as both read as "" below.
    result.hasInfo = info.isString();
    result.info = info.toString();
    result.download = download.toString();
    return result;
}

CheckUpdateLogic::CheckUpdateLogic(QUrl address, QString runningVersion, QObject* parent)
    : QObject(parent), address_(std::move(address)), runningVersion_(std::move(runningVersion))
{
}

void CheckUpdateLogic::Start()
{
    isLoad_ = true;
    HttpRequest request;
    request.url = address_;
    request.timeoutMs = timeoutMs_;
    request.deadlineMs = timeoutMs_;
    request.maxBytes = 256 * 1024;
    HttpSend(request, this, [this](const HttpReply& reply) {
        result_ = ReadUpdateReply(reply, runningVersion_);
        // Cleared before the signal, so a directly connected slot sees the check as done.
        isLoad_ = false;
        emit finished();
    });
}
