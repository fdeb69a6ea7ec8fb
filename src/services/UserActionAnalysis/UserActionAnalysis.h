#pragma once
// The usage-statistics client: it holds the installation's identity (application id, version,
// channel, machine code, operating-system text), builds one JSON record per report, enciphers the
// record's text with AES-128-ECB/PKCS#7 under the statistics key, encodes it as Base64 and posts it
// to one of four pages of the statistics server: "action.ashx" (install and daily-active records),
// "event.ashx" (collected event logs), "error.ashx" (error reports) and "suggest.ashx" (feedback).
// The server answers with a decimal number; 1 or more means accepted.
//
// The server address (with its scheme, e.g. "https://stats.example.com") and the 16-character key
// come from the configuration. With no address or no valid key nothing is sent: the posts return
// 0 at once, and nothing is logged (a failed post logs why). Every post waits at most the time-out (10 s unless set
// lower). A synchronous post blocks its caller: call it from a worker thread, never from the main thread (see
// StatisticsLaunch.h for the launch and quit posts). Every operation may be called from any
// thread.
//
//   UserActionAnalysis* client = UserActionAnalysis::shareInstance();
//   client->SetDomainName(host); client->SetKey(key); client->SetAppId(9); ...
//   client->ProductAction(1, 1);   // on a worker thread: 1 accepted, 0 not

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One collected event.
struct CUserActionLog {
    std::string Code;
    std::string Value;  // empty when there is none
    uint32_t Times = 0;
    int32_t Mode = 1;  // 2 when added with a value, 1 without
};

class UserActionAnalysis {
public:
    // Record kinds.
    static constexpr int32_t kTypeInstall = 1;
    static constexpr int32_t kTypeActive = 3;
    static constexpr int32_t kActionEvent = 5;
    static constexpr int32_t kActionError = 6;
    static constexpr int32_t kActionFeedback = 8;

    // The one client, made on first use (once, from any thread).
    static UserActionAnalysis* shareInstance();

    UserActionAnalysis();
    virtual ~UserActionAnalysis();
    UserActionAnalysis(const UserActionAnalysis&) = delete;
    UserActionAnalysis& operator=(const UserActionAnalysis&) = delete;

    // The statistics server, with its scheme ("https://host" or "http://host:port"); "" for none.
    void SetDomainName(const QString& domain);
    // The 16-character key shared with the server; any other length disables the posts.
    void SetKey(const QByteArray& key);
    void SetAppId(int32_t appId);
    void SetChannelCode(const QString& channel);
    void SetVersion(const QString& version);
    void SetMachineCode(const QString& machineCode);
    void SetOS(const QString& os);
    void SetOSBit(int32_t bits);
    void SetUserName(const QString& userName);
    // The longest wait of a post, in milliseconds (clamped to 1..10000).
    void SetTimeout(int timeoutMs);

    // Posts an install (1) or daily-active (3) record. `sync` non-zero: waits for the reply and
    // returns 1 when the server accepted the record, else 0. Zero: posts on a worker thread and
    // returns 1 at once (0 when nothing can be sent: no server or no key).
    int32_t ProductAction(int32_t typeId, int32_t sync);
    // Posts the collected event logs and clears them (also when the post fails); with no logs it
    // sends nothing and returns 0.
    int32_t EventAction(int32_t sync);
    int32_t ErrorAction(const QString& error, int32_t sync);
    // Whether a server and a valid key are set, so that posts are sent at all.
    bool IsConfigured() const;

    // Posts a feedback record, always synchronously: 1 accepted, 0 not. A member is written only for
    // a text that is given.
    int32_t Feedback(const std::optional<QString>& content, const std::optional<QString>& contact);

    void AddLog(const QString& code, uint32_t times, int32_t hasValue, const QString& value);
    void ClearLogs();
    std::vector<CUserActionLog> Logs() const;

    // The Base64 text of the enciphered record; "" when it cannot be enciphered (no valid key).
    std::string EncryEncode(const std::string& json) const;

    // The record texts, as posted (JsonCpp's styled form, keys in ascending order).
    std::string ProductRecord(int32_t typeId) const;
    std::string ErrorRecord(const QString& error) const;
    std::string FeedbackRecord(const std::optional<QString>& content, const std::optional<QString>& contact) const;

    // The leading decimal integer of a reply (after white space and a sign); 0 when it has none.
    static int64_t ReplyNumber(const QByteArray& reply);

    int32_t ActionType() const;

protected:
    // Called after every accepted post with the record's kind; does nothing here.
    virtual void RequestEvent(int32_t actionType) {}

private:
    struct Identity;
    int32_t Post(const char* page, int32_t actionType, const std::string& record, bool sync);
    int32_t PostNow(const QString& url, const QByteArray& body, int timeoutMs, int32_t actionType);

    mutable std::mutex mutex_;
    QString m_strUploadFile;
    QString m_strDomainName;
    int32_t m_uAppId = 0;
    int32_t m_ActionType = 0;
    int32_t m_uOSBit = 0;
    QString m_strChannelCode;
    QString m_strVersion;
    QString m_strMachineCode;
    QString m_strOS;
    QString m_strUserName;
    std::vector<CUserActionLog> m_UALogs;
    QByteArray key_;
    int timeoutMs_ = 10000;
    // Asynchronous posts still running; the destructor waits for them.
    int running_ = 0;
    std::condition_variable finished_;
};
