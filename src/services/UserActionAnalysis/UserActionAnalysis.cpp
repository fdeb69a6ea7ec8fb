/*
 * Builds JSON records from the configured fields, enciphers and Base64-encodes them, and posts
 * them to one server page per kind of record. An action builds its record under mutex_, Post adds
 * the address and encodes the body, and PostNow sends it with the lock released, so setters and
 * AddLog do not wait for the network. Event logs gather in memory until EventAction takes them.
 * Asynchronous posts run on detached threads counted in running_, which the destructor waits to
 * see at zero.
 */
#include "UserActionAnalysis.h"

#include "CipherContext.h"
#include "app/HttpClient.h"
#include "backup/Base64.h"

#include <QDebug>
#include <QThread>

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <thread>

namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

// JsonCpp writes object members sorted by key, so the order of the assignments in the record
// builders does not affect the text.
std::string Styled(const Json::Value& root)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(root);
#pragma GCC diagnostic pop
}

// The reply as it may stand in a log line: bounded, one line.
QString LogText(const QByteArray& reply)
{
    // The cut is in bytes and may split a UTF-8 character, which then shows as a replacement
    // character.
    QString text = QString::fromUtf8(reply.left(200));
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

}  // namespace

UserActionAnalysis* UserActionAnalysis::shareInstance()
{
    static UserActionAnalysis instance;
    return &instance;
}

UserActionAnalysis::UserActionAnalysis() = default;

UserActionAnalysis::~UserActionAnalysis()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Detached threads still use this object after their post, so destruction waits until the last
    // one has counted itself out.
    finished_.wait(lock, [this] { return running_ == 0; });
    m_UALogs.clear();
}

void UserActionAnalysis::SetDomainName(const QString& domain)
{
    std::lock_guard<std::mutex> lock(mutex_);
    m_strDomainName = domain;
}
void UserActionAnalysis::SetKey(const QByteArray& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    key_ = key;
}
void UserActionAnalysis::SetAppId(int32_t appId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    m_uAppId = appId;
}
void UserActionAnalysis::SetChannelCode(const QString& channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    m_strChannelCode = channel;
}
void UserActionAnalysis::SetVersion(const QString& version)
{
    std::lock_guard<std::mutex> lock(mutex_);
    m_strVersion = version;
}
void UserActionAnalysis::SetMachineCode(const QString& machineCode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    m_strMachineCode = machineCode;
}
void UserActionAnalysis::SetOS(const QString& os)
{
    std::lock_guard<std::mutex> lock(mutex_);
    m_strOS = os;
}
void UserActionAnalysis::SetOSBit(int32_t bits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    m_uOSBit = bits;
}
void UserActionAnalysis::SetUserName(const QString& userName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    m_strUserName = userName;
}
void UserActionAnalysis::SetTimeout(int timeoutMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero and negative values become 1 ms, so the stored time-out is always positive.
    timeoutMs_ = std::clamp(timeoutMs, 1, HttpRequest::kMaxTimeoutMs);
}

int32_t UserActionAnalysis::ActionType() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return m_ActionType;
}

void UserActionAnalysis::AddLog(const QString& code, uint32_t times, int32_t hasValue, const QString& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Mode is 2 for a log with a value and 1 without; the value text is stored in both cases.
    m_UALogs.push_back({Utf8(code), Utf8(value), times, hasValue != 0 ? 2 : 1});
}

void UserActionAnalysis::ClearLogs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    m_UALogs.clear();
}

std::vector<CUserActionLog> UserActionAnalysis::Logs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return m_UALogs;
}

// Returns an empty string on any failure, which Post takes as nothing to send. The key is copied
// under the lock so that enciphering runs without it.
std::string UserActionAnalysis::EncryEncode(const std::string& json) const
{
    QByteArray key;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        key = key_;
    }
    // The limit of 16,777,216 bytes also keeps the casts to 32-bit lengths in range, including the
    // sealed size with its padding.
    if (key.size() != 16 || json.size() > (1u << 24)) return std::string();
    std::vector<uint8_t> sealed;
    if (EncipherBuffer(reinterpret_cast<const uint8_t*>(json.data()), static_cast<int32_t>(json.size()), &sealed,
                       reinterpret_cast<const uint8_t*>(key.constData())) != 0) {
        return std::string();
    }
    return Base64Encode(sealed.data(), static_cast<int>(sealed.size()));
}

// Locks mutex_ itself, so it must not be called with the lock held: std::mutex is not recursive.
// The same goes for the other two record builders.
std::string UserActionAnalysis::ProductRecord(int32_t typeId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    Json::Value root(Json::objectValue);
    root["AppId"] = m_uAppId;
    root["ChannelCode"] = Utf8(m_strChannelCode);
    root["MachineCode"] = Utf8(m_strMachineCode);
    root["Os"] = Utf8(m_strOS);
    root["OsBit"] = m_uOSBit;
    root["TypeId"] = typeId;
    root["Version"] = Utf8(m_strVersion);
    return Styled(root);
}

std::string UserActionAnalysis::ErrorRecord(const QString& error) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    Json::Value root(Json::objectValue);
    root["AppId"] = m_uAppId;
    root["Content"] = Utf8(error);
    root["Os"] = Utf8(m_strOS);
    root["OsBit"] = m_uOSBit;
    root["Version"] = Utf8(m_strVersion);
    return Styled(root);
}

std::string UserActionAnalysis::FeedbackRecord(const std::optional<QString>& content,
                                               const std::optional<QString>& contact) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    Json::Value root(Json::objectValue);
    root["AppId"] = m_uAppId;
    // An absent optional leaves its member out of the record, while an empty string is sent as "".
    if (contact) root["Contact"] = Utf8(*contact);
    if (content) root["Content"] = Utf8(*content);
    root["Version"] = Utf8(m_strVersion);
    return Styled(root);
}

int32_t UserActionAnalysis::ProductAction(int32_t typeId, int32_t sync)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        m_ActionType = typeId;
    }
    // The block above has released mutex_ by now, as ProductRecord and Post both lock it again.
    return Post("action.ashx", typeId, ProductRecord(typeId), sync != 0);
}

int32_t UserActionAnalysis::EventAction(int32_t sync)
{
    std::string record;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Without logs nothing is posted and the last action type stays as it was.
        if (m_UALogs.empty()) return 0;
        Json::Value root(Json::objectValue);
        Json::Value logs(Json::arrayValue);
        // The logs are copied and cleared under one lock, so a log added by another thread during
        // the post waits for the next call and is neither lost nor sent twice. The record is built
        // inline because the lock is already held.
        for (const CUserActionLog& log : m_UALogs) {
            Json::Value item(Json::objectValue);
            item["Code"] = log.Code;
            item["Mode"] = log.Mode;
            item["Times"] = log.Times;
            item["Value"] = log.Value;
            logs.append(item);
        }
        root["Logs"] = logs;
        root["AppId"] = m_uAppId;
        root["MachineCode"] = Utf8(m_strMachineCode);
        root["OsBit"] = m_uOSBit;
        root["Username"] = Utf8(m_strUserName);
        root["Version"] = Utf8(m_strVersion);
        // The logs are gone whatever the outcome of the post.
        m_UALogs.clear();
        m_ActionType = kActionEvent;
        record = Styled(root);
    }
    return Post("event.ashx", kActionEvent, record, sync != 0);
}

int32_t UserActionAnalysis::ErrorAction(const QString& error, int32_t sync)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        m_ActionType = kActionError;
    }
    return Post("error.ashx", kActionError, ErrorRecord(error), sync != 0);
}

int32_t UserActionAnalysis::Feedback(const std::optional<QString>& content, const std::optional<QString>& contact)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        m_ActionType = kActionFeedback;
    }
    // Always synchronous: the caller blocks until the answer or the time-out, so it belongs on a
    // worker thread.
    return Post("suggest.ashx", kActionFeedback, FeedbackRecord(content, contact), true);
}

bool UserActionAnalysis::IsConfigured() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !m_strDomainName.isEmpty() && key_.size() == 16;
}

// Returns 1 for an accepted synchronous post or for an asynchronous one that was started, and 0
// otherwise. The outcome of an asynchronous post reaches callers only through RequestEvent.
int32_t UserActionAnalysis::Post(const char* page, int32_t actionType, const std::string& record, bool sync)
{
    QString url;
    int timeoutMs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!m_strDomainName.isEmpty()) {
            url = m_strDomainName;
            // The domain may be configured with or without its final slash.
            if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
            url += QLatin1String(page);
        }
        timeoutMs = timeoutMs_;
    }
    // No server or no key configured: nothing is tried, so nothing failed and nothing is logged.
    if (url.isEmpty()) return 0;
    const std::string body = EncryEncode(record);
    if (body.empty()) return 0;
    const QByteArray bytes = QByteArray::fromStdString(body);
    if (sync) return PostNow(url, bytes, timeoutMs, actionType);

    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before the thread exists, so the destructor cannot see zero while a post is
        // about to start.
        ++running_;
    }
    std::thread([this, url, bytes, timeoutMs, actionType] {
        PostNow(url, bytes, timeoutMs, actionType);
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        // Notifies with the lock still held: the destructor cannot get past its wait and destroy
        // the condition variable before this call is done.
        finished_.notify_all();
    }).detach();
    return 1;
}

int32_t UserActionAnalysis::PostNow(const QString& url, const QByteArray& body, int timeoutMs, int32_t actionType)
{
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(url);
    request.body = body;
    request.timeoutMs = timeoutMs;
    request.deadlineMs = timeoutMs;
    request.maxBytes = 64 * 1024;
    const HttpReply reply = HttpSendBlocking(request);
    // An empty reply counts as a failure whatever its status, since the answer is read from the
    // body.
    if (!reply.ok() || reply.body.isEmpty()) {
        qInfo("ProductAction - unknownError");
        return 0;
    }
    // Acceptance takes both a 2xx status and a body starting with a number of at least 1: "1"
    // passes, while "0", "-3" and plain text, which reads as 0, do not.
    if (reply.status < 200 || reply.status > 299 || ReplyNumber(reply.body) < 1) {
        qInfo().noquote() << "ProductAction - Error:" + LogText(reply.body);
        return 0;
    }
    // Runs on the thread that made the post, which for an asynchronous one is the detached worker.
    RequestEvent(actionType);
    return 1;
}

// Reads a leading integer much as atoi does: " +12abc" gives 12 and "abc" gives 0.
int64_t UserActionAnalysis::ReplyNumber(const QByteArray& reply)
{
    qsizetype i = 0;
    while (i < reply.size() && std::isspace(static_cast<unsigned char>(reply[i]))) ++i;
    bool negative = false;
    if (i < reply.size() && (reply[i] == '+' || reply[i] == '-')) {
        negative = reply[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i) {
        // Stops while value * 10 + 9 still fits in 64 bits. The digits read so far are returned,
        // not INT64_MAX, which is enough for the test against 1.
        if (value > (INT64_MAX - 9) / 10) break;  // saturate long runs of digits
        value = value * 10 + (reply[i] - '0');
    }
    return negative ? -value : value;
}
