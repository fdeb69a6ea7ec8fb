// The statistics client against the local server: the wire format of every page, the reading of
// replies, time-outs, the launch and quit posts, and that nothing is sent without a server or key.

#include "../app/AppTestSupport.h"
#include "Configuration.h"
#include "HttpClient.h"
#include "LocalHttpServer.h"
#include "ServicesTestSupport.h"
#include "StatisticsLaunch.h"
#include "UserActionAnalysis.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <map>
#include <mutex>

namespace {

using Reply = LocalHttpServer::Reply;

// Exactly 16 characters, the key length AES-128 takes. The tests with a key that is too long
// append one character to this one.
const QByteArray kTestKey = "k3y-for-tests-16";

// What the server received in one post, checked and opened.
struct Opened {
    QByteArray path;
    // The raw text is kept beside the parsed object because indentation, spacing and the final
    // line break are lost in parsing.
    QByteArray json;
    QJsonObject object;
    // Taken from the text, since QJsonObject keeps its keys sorted and so cannot show the order in
    // which they were written.
    std::vector<QString> keyOrder;  // top-level keys in written order
};

// Checks the wire format of a statistics post and returns its record.
Opened Open(const LocalHttpServer::Request& request)
{
    Opened o;
    o.path = request.path;
    EXPECT_EQ(request.method, "POST");
    const QByteArray& body = request.body;
    EXPECT_EQ(request.headers.value("content-length"), QByteArray::number(body.size()));
    // The whole body must be one unbroken run of base64: a line break, a form field name or URL
    // escaping would fail the match.
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    EXPECT_TRUE(base64.match(QString::fromLatin1(body)).hasMatch()) << body.toStdString();
    const QByteArray sealed = QByteArray::fromBase64(body);
    EXPECT_EQ(sealed.size() % 16, 0);
    // Base64 turns each started group of 3 bytes into 4 characters: 16 sealed bytes give 24
    // characters, 32 give 44. A body with its trailing padding missing would be too short.
    EXPECT_EQ(body.size(), 4 * ((sealed.size() + 2) / 3));

    // The record is opened with OpenSSL directly, not with the client's own code, so an error in
    // the client's encryption cannot cancel itself out here. ECB uses no initialisation vector,
    // hence the null last argument.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(kTestKey.constData()),
                       nullptr);
    // The decrypt call may need up to one block more than its input, so the buffer has 16 spare
    // bytes.
    QByteArray plain(sealed.size() + 16, '\0');
    int a = 0;
    int b = 0;
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &a,
                      reinterpret_cast<const unsigned char*>(sealed.constData()), static_cast<int>(sealed.size()));
    // OpenSSL holds back the last block until this call, which succeeds only if the block ends in
    // valid padding. It writes behind the a bytes already produced, so the text length is a + b.
    const bool padded = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + a, &b) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(padded) << "invalid padding";
    plain.resize(a + b);
    o.json = plain;
    // Padding is always added, even to a text that already fills its blocks: 15 bytes seal to 16,
    // but 16 bytes seal to 32.
    EXPECT_EQ(sealed.size(), (plain.size() / 16 + 1) * 16);

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << plain.toStdString();
    o.object = doc.object();
    // Exactly three spaces before the quote pick out the top level only. Keys inside the Logs
    // entries are indented further and do not match.
    static const QRegularExpression topKey(QStringLiteral("^   \"([^\"]+)\" :"), QRegularExpression::MultilineOption);
    auto it = topKey.globalMatch(QString::fromUtf8(plain));
    while (it.hasNext()) o.keyOrder.push_back(it.next().captured(1));
    std::vector<QString> sorted = o.keyOrder;
    // Keys are compared as UTF-8 bytes, so capitals sort before small letters whatever the locale.
    std::sort(sorted.begin(), sorted.end(), [](const QString& x, const QString& y) { return x.toUtf8() < y.toUtf8(); });
    EXPECT_EQ(o.keyOrder, sorted);
    return o;
}

// The members and their kinds: 'n' number, 's' string, 'a' array.
std::map<QString, char> Kinds(const QJsonObject& object)
{
    std::map<QString, char> kinds;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A boolean, null or nested object becomes '?', which no expected table contains, so an
        // unexpected kind fails the comparison.
        kinds[it.key()] = it.value().isDouble() ? 'n' : it.value().isString() ? 's' : it.value().isArray() ? 'a' : '?';
    }
    return kinds;
}

// Gives the client all it needs to post to the local server. Tests that need another key or no
// server override the setting after this call. The 800 ms time-out is what the time limits of the
// reply test are built on.
void Identify(UserActionAnalysis& client, const LocalHttpServer& server)
{
    client.SetDomainName(server.BaseUrl());
    client.SetKey(kTestKey);
    client.SetAppId(9);
    client.SetChannelCode(QStringLiteral("chan"));
    client.SetVersion(QStringLiteral("1.4.2"));
    client.SetMachineCode(QStringLiteral("0123456789abcdef0123456789abcdef"));
    client.SetOS(QStringLiteral("Linux-12"));
    client.SetTimeout(800);
}

// Notes the action type each time the client calls its RequestEvent hook, which the tests expect
// for accepted posts only.
class RecordingClient : public UserActionAnalysis {
public:
    std::vector<int32_t> accepted;

protected:
    void RequestEvent(int32_t actionType) override { accepted.push_back(actionType); }
};

}  // namespace

// Calls each kind of post once or more in a fixed order, then opens the received requests and
// compares them by position with a table of paths and members. The order of the calls, of the
// accepted types and of the table must therefore stay in step.
TEST(StatisticsClient, EveryPageCarriesItsRecord)
{
    LocalHttpServer server;
    server.SetDefault(Reply::Text(200, "1"));
    RecordingClient client;
    Identify(client, server);
    // Non-ASCII text checks that the name travels as UTF-8 through encryption and JSON.
    client.SetUserName(QStringLiteral("名字"));

    EXPECT_EQ(client.ProductAction(1, 1), 1);
    EXPECT_EQ(client.ProductAction(3, 1), 1);
    // The third argument comes back as Mode one higher: 0 here is sent as 1, and the 1 of the next
    // call as 2. The null text is sent as an empty Value, not left out.
    client.AddLog(QStringLiteral("open"), 2, 0, QString());
    client.AddLog(QStringLiteral("save"), 5, 1, QStringLiteral("SMS"));
    EXPECT_EQ(client.EventAction(1), 1);
    EXPECT_TRUE(client.Logs().empty());
    EXPECT_EQ(client.ErrorAction(QStringLiteral("disk full"), 1), 1);
    // Quotes, a line break and Chinese characters in one text check that the JSON escaping can be
    // undone without loss.
    EXPECT_EQ(client.Feedback(QStringLiteral("很好 \"quoted\"\nline"), QStringLiteral("me@example.com")), 1);
    // An absent optional must leave its member out of the record. The table below has no Contact
    // for this call, and neither Content nor Contact for the next.
    EXPECT_EQ(client.Feedback(QStringLiteral("no contact"), std::nullopt), 1);
    EXPECT_EQ(client.Feedback(std::nullopt, std::nullopt), 1);
    // Product actions report the type they were given; event, error and feedback posts report 5, 6
    // and 8.
    EXPECT_EQ(client.accepted, (std::vector<int32_t>{1, 3, 5, 6, 8, 8, 8}));

    const auto requests = server.Requests();
    // Stops the test on a wrong count, because the loop below uses the same index for the requests
    // and the seven table rows.
    ASSERT_EQ(requests.size(), 7u);
    const struct {
        const char* path;
        std::map<QString, char> kinds;
    } expected[] = {
        {"/action.ashx",
         {{"AppId", 'n'},
          {"ChannelCode", 's'},
          {"MachineCode", 's'},
          {"Os", 's'},
          {"OsBit", 'n'},
          {"TypeId", 'n'},
          {"Version", 's'}}},
        {"/action.ashx",
         {{"AppId", 'n'},
          {"ChannelCode", 's'},
          {"MachineCode", 's'},
          {"Os", 's'},
          {"OsBit", 'n'},
          {"TypeId", 'n'},
          {"Version", 's'}}},
        {"/event.ashx",
         {{"AppId", 'n'}, {"Logs", 'a'}, {"MachineCode", 's'}, {"OsBit", 'n'}, {"Username", 's'}, {"Version", 's'}}},
        {"/error.ashx", {{"AppId", 'n'}, {"Content", 's'}, {"Os", 's'}, {"OsBit", 'n'}, {"Version", 's'}}},
        {"/suggest.ashx", {{"AppId", 'n'}, {"Contact", 's'}, {"Content", 's'}, {"Version", 's'}}},
        {"/suggest.ashx", {{"AppId", 'n'}, {"Content", 's'}, {"Version", 's'}}},
        {"/suggest.ashx", {{"AppId", 'n'}, {"Version", 's'}}},
    };
    std::vector<Opened> opened;
    for (size_t i = 0; i < requests.size(); ++i) {
        opened.push_back(Open(requests[i]));
        EXPECT_EQ(opened[i].path, expected[i].path) << i;
        // Whole maps are compared, so a surplus member fails just as a missing one or one of the
        // wrong kind does.
        EXPECT_EQ(Kinds(opened[i].object), expected[i].kinds) << i << opened[i].json.toStdString();
        EXPECT_EQ(opened[i].object.value("AppId").toInt(), 9) << i;
        EXPECT_EQ(opened[i].object.value("Version").toString(), "1.4.2") << i;
    }
    EXPECT_EQ(opened[0].object.value("TypeId").toInt(), 1);
    EXPECT_EQ(opened[1].object.value("TypeId").toInt(), 3);
    EXPECT_EQ(opened[0].object.value("Os").toString(), "Linux-12");
    EXPECT_EQ(opened[0].object.value("ChannelCode").toString(), "chan");
    EXPECT_EQ(opened[2].object.value("Username").toString(), QStringLiteral("名字"));
    const QJsonArray logs = opened[2].object.value("Logs").toArray();
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(logs[0].toObject(), (QJsonObject{{"Code", "open"}, {"Mode", 1}, {"Times", 2}, {"Value", ""}}));
    EXPECT_EQ(logs[1].toObject(), (QJsonObject{{"Code", "save"}, {"Mode", 2}, {"Times", 5}, {"Value", "SMS"}}));
    EXPECT_EQ(opened[3].object.value("Content").toString(), "disk full");
    EXPECT_EQ(opened[4].object.value("Content").toString(), QStringLiteral("很好 \"quoted\"\nline"));
    EXPECT_EQ(opened[4].object.value("Contact").toString(), "me@example.com");
    // The styled writer's form: three spaces of indentation, " : " and a final line break.
    EXPECT_TRUE(opened[6].json.startsWith("{\n   \"AppId\" : 9,\n   \"Version\" : \"1.4.2\"\n}\n"))
        << opened[6].json.toStdString();
}

// The client's result is 1 or 0, not the number itself: a leading number above zero counts as
// accepted, so "12abc" gives 1, while "-1", text without a number and an empty reply give 0. A 500
// status is refused even with the body "1".
TEST(StatisticsClient, RepliesAreReadByTheirLeadingNumber)
{
    struct Case {
        const char* name;
        Reply reply;
        int32_t result;
    };
    Reply closed;
    closed.closeWithoutReply = true;
    Reply late = Reply::Text(200, "1");
    // Far beyond the client's 800 ms time-out, so this case can only end in time if the client
    // gives up waiting.
    late.delayMs = 3000;
    const Case cases[] = {
        {"1", Reply::Text(200, "1"), 1},
        {"2", Reply::Text(200, "2"), 1},
        {"12abc", Reply::Text(200, "12abc"), 1},
        {" 1", Reply::Text(200, " 1"), 1},
        {"0", Reply::Text(200, "0"), 0},
        {"-1", Reply::Text(200, "-1"), 0},
        {"empty", Reply::Text(200, ""), 0},
        {"abc", Reply::Text(200, "abc"), 0},
        {"error page", Reply::Text(500, "1"), 0},
        {"closed", closed, 0},
        {"late", late, 0},
    };
    for (const Case& c : cases) {
        LocalHttpServer server;
        server.SetDefault(c.reply);
        RecordingClient client;
        Identify(client, server);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(client.ProductAction(1, 1), c.result) << c.name;
        // The time-out plus a second of slack. The limit of 1800 ms stays below the 3000 ms delay
        // of the late reply, so waiting for that reply would fail here.
        EXPECT_LT(timer.elapsed(), 800 + 1000) << c.name;
        // The result doubles as the expected count: one notification for an accepted post, none
        // for a refused or failed one.
        EXPECT_EQ(client.accepted.size(), size_t(c.result)) << c.name;
        // Shows that a result of 0 came from the reply and not from a post that was never sent.
        EXPECT_GE(server.Requests().size(), 1u) << c.name;
    }
    EXPECT_EQ(UserActionAnalysis::ReplyNumber("+7x"), 7);
    EXPECT_EQ(UserActionAnalysis::ReplyNumber("\n\t 42"), 42);
    // Both numbers are larger than a signed 64-bit integer can hold. The test asks only that they
    // read the same, not which value they give.
    EXPECT_EQ(UserActionAnalysis::ReplyNumber("99999999999999999999999"),
              UserActionAnalysis::ReplyNumber("9999999999999999999"));
}

// The collected events are dropped once a post has been tried, even a refused one, so they are not
// sent again.
TEST(StatisticsClient, EventPostClearsLogsWhateverTheOutcome)
{
    LocalHttpServer server;
    server.SetDefault(Reply::Text(200, "0"));
    UserActionAnalysis client;
    Identify(client, server);
    EXPECT_EQ(client.EventAction(1), 0);  // nothing collected: nothing sent
    EXPECT_EQ(client.ActionType(), 0);
    EXPECT_TRUE(server.Requests().empty());
    client.AddLog(QStringLiteral("a"), 1, 0, QString());
    EXPECT_EQ(client.EventAction(1), 0);  // refused by the server
    EXPECT_TRUE(client.Logs().empty());
    // The refused post emptied the list, so this call has nothing to send and the server still
    // counts one request.
    EXPECT_EQ(client.EventAction(1), 0);
    EXPECT_EQ(server.Requests().size(), 1u);
}

// A second argument of 0 posts without waiting. The result 1 then means only that the post was
// started: here it comes back although the server goes on to answer "0".
TEST(StatisticsClient, AsynchronousPostReturnsAtOnceAndStillPosts)
{
    LocalHttpServer server;
    Reply refused = Reply::Text(200, "0");
    refused.delayMs = 2000;
    server.SetDefault(refused);
    RecordingClient client;
    Identify(client, server);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(client.ProductAction(3, 0), 1);
    EXPECT_LT(timer.elapsed(), 1000);  // the reply takes 2 s
    // The call may return before the request has arrived, so the test must wait for it before
    // reading the first entry.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    EXPECT_EQ(Open(server.Requests()[0]).object.value("TypeId").toInt(), 3);
}

// Each case spoils one setting of an otherwise complete client. A key must have exactly 16 bytes:
// 5 or 17 are refused like an empty one, neither cut nor padded.
TEST(StatisticsClient, NothingIsSentWithoutServerOrKey)
{
    const struct {
        const char* name;
        bool host;
        QByteArray key;
    } cases[] = {
        {"no host", false, kTestKey},
        {"no key", true, ""},
        {"short key", true, "short"},
        {"long key", true, kTestKey + "x"},
    };
    for (const auto& c : cases) {
        LocalHttpServer server;
        server.SetDefault(Reply::Text(200, "1"));
        UserActionAnalysis client;
        Identify(client, server);
        if (!c.host) client.SetDomainName(QString());
        client.SetKey(c.key);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(client.ProductAction(1, 1), 0) << c.name;
        // Without a usable server or key the post that does not wait gives 0 too, so a caller can
        // tell that nothing was started.
        EXPECT_EQ(client.ProductAction(3, 0), 0) << c.name;
        // Without a collected event the next call would return 0 for that reason alone and prove
        // nothing about the settings.
        client.AddLog(QStringLiteral("x"), 1, 0, QString());
        EXPECT_EQ(client.EventAction(1), 0) << c.name;
        EXPECT_EQ(client.ErrorAction(QStringLiteral("e"), 1), 0) << c.name;
        EXPECT_EQ(client.Feedback(QStringLiteral("f"), QString()), 0) << c.name;
        EXPECT_LT(timer.elapsed(), 1000) << c.name;
        // Encoding depends on the key alone: an unusable key gives an empty text, while the case
        // without a host has a good key and is exempt.
        EXPECT_TRUE(client.EncryEncode("{}").empty() || c.key == kTestKey) << c.name;
        // Counts connections, not requests, so opening one without posting would fail as well.
        EXPECT_EQ(server.ConnectionCount(), 0) << c.name;
    }
}

TEST(StatisticsClient, EncipheredLengthFollowsTheRecordLength)
{
    UserActionAnalysis client;
    client.SetKey(kTestKey);
    for (size_t n : {0u, 15u, 16u, 17u, 150u}) {
        const std::string text(n, 'j');
        const std::string coded = client.EncryEncode(text);
        // The padded length: 0 and 15 bytes give 16, 16 and 17 give 32, and 150 gives 160. In
        // base64 these become 24, 44 and 216 characters.
        const size_t m = (n / 16 + 1) * 16;
        EXPECT_EQ(coded.size(), 4 * ((m + 2) / 3)) << n;
    }
    EXPECT_EQ(client.EncryEncode(std::string(150, 'j')).size(), 216u);
}

namespace {

// A settings object over a temporary settings file and a "Configuration" table of the test's own.
struct LaunchFixture {
    // Members are destroyed in reverse order, so the settings object goes before the folder and
    // the resources it was built on. Keep config last.
    TempResourceRoot resources;
    QTemporaryDir home;
    std::unique_ptr<Configuration> config;

    LaunchFixture(const QString& host, int edition, const std::optional<QString>& mark)
    {
        // Only the address key of the given edition is written, edition 1 using the CN one. Code
        // that reads the other key does not find the test server's address.
        resources.Write(QStringLiteral("Configuration.plist"),
                        PlistXml({{"Language", QString::number(edition)},
                                  {"Partner_En", "en-chan"},
                                  {"Partner_Cn", "cn-chan"},
                                  {edition == 1 ? "URL_Statistics_CN" : "URL_Statistics_EN", host},
                                  {"Statistics_Key", QString::fromLatin1(kTestKey)}}));
        Configuration::Options options;
        options.settingsFile = home.filePath(QStringLiteral("UserInfo.plist"));
        options.loadTexts = false;
        options.netFolder = home.filePath(QStringLiteral("net"));
        if (mark) {
            // A short-lived object stores the mark, so the one created below has to read it from
            // the file, as after a restart. Without a mark the file starts with no entry.
            Configuration(options).WriteData(*mark, QStringLiteral("StatInstallation_Key"));
        }
        config = std::make_unique<Configuration>(options);
    }
};

std::vector<int> PostedTypes(const LocalHttpServer& server)
{
    std::vector<int> types;
    for (const auto& request : server.Requests()) {
        // Opening each request also checks its wire format. Types are listed in the order the
        // server received the posts.
        types.push_back(Open(request).object.value("TypeId").toInt());
    }
    return types;
}

}  // namespace

// The stored mark drives the launch: none means the install post is due, "1" means it was accepted
// but no active post has been, and a date is the day of the last accepted active post. Each
// accepted post moves the mark on, so a refused one is due again at the next launch.
TEST(StatisticsLaunch, InstallThenDailyActiveOncePerStateAndDay)
{
    const QDate today(2024, 3, 9);
    struct Case {
        const char* name;
        std::optional<QString> mark;
        std::vector<QByteArray> replies;
        std::vector<int> posted;
        QString markAfter;
    };
    const Case cases[] = {
        {"first launch", std::nullopt, {"1", "1"}, {1, 3}, "2024/03/09"},
        {"same day", QStringLiteral("2024/03/09"), {}, {}, "2024/03/09"},
        {"later day", QStringLiteral("2024/03/08"), {"1"}, {3}, "2024/03/09"},
        {"install posted, active failed", QStringLiteral("1"), {"1"}, {3}, "2024/03/09"},
        {"active refused", std::nullopt, {"1", "0"}, {1, 3}, "1"},
        {"install refused", std::nullopt, {"0", "1"}, {1}, "absent"},
    };
    for (const Case& c : cases) {
        LocalHttpServer server;
        for (const QByteArray& r : c.replies) server.Enqueue(Reply::Text(200, r));
        LaunchFixture fixture(server.BaseUrl(), 0, c.mark);
        UserActionAnalysis client;
        ConfigureStatistics(client, *fixture.config, QStringLiteral("1.0"), QStringLiteral("Linux-12"));
        // Waits for the launch work to end. Without get() the checks below could run before the
        // posts were made and the mark was saved.
        StartLaunchStatistics(client, *fixture.config, today).get();
        EXPECT_EQ(PostedTypes(server), c.posted) << c.name;
        EXPECT_EQ(fixture.config->ReadData(QStringLiteral("StatInstallation_Key")).value_or("absent"), c.markAfter)
            << c.name;
    }
}

TEST(StatisticsLaunch, ServerAndChannelByEdition)
{
    // Edition 1 takes the CN address and channel; 0 and 2 both take the EN ones.
    for (int edition : {0, 1, 2}) {
        LocalHttpServer server;
        server.SetDefault(Reply::Text(200, "1"));
        LaunchFixture fixture(server.BaseUrl(), edition, std::nullopt);
        EXPECT_EQ(StatisticsHost(*fixture.config), server.BaseUrl()) << edition;
        UserActionAnalysis client;
        ConfigureStatistics(client, *fixture.config, QStringLiteral("2.1"), QStringLiteral("Linux-12"));
        ASSERT_EQ(client.ProductAction(1, 1), 1) << edition;
        const QJsonObject record = Open(server.Requests()[0]).object;
        EXPECT_EQ(record.value("ChannelCode").toString(), edition == 1 ? "cn-chan" : "en-chan");
        // Identify is not used in this test, so the 9 comes from ConfigureStatistics.
        EXPECT_EQ(record.value("AppId").toInt(), 9);
        EXPECT_EQ(record.value("Version").toString(), "2.1");
        EXPECT_EQ(record.value("MachineCode").toString(), fixture.config->MachineCode());
    }
}

TEST(StatisticsLaunch, NoServerConfiguredMeansNoTrafficAndNoMark)
{
    LocalHttpServer server;
    // The address is empty but the key is valid, so the missing server alone must keep the client
    // silent. The local server runs only to show that nothing connects.
    LaunchFixture fixture(QString(), 0, std::nullopt);
    UserActionAnalysis client;
    ConfigureStatistics(client, *fixture.config, QStringLiteral("1.0"), QStringLiteral("Linux-12"));
    StartLaunchStatistics(client, *fixture.config, QDate(2024, 1, 1)).get();
    client.AddLog(QStringLiteral("x"), 1, 0, QString());
    EXPECT_EQ(PostQuitStatistics(client), 0);
    EXPECT_EQ(server.ConnectionCount(), 0);
    // No mark may be left behind, or a later launch with a server configured would skip the
    // install post.
    EXPECT_FALSE(fixture.config->ReadData(QStringLiteral("StatInstallation_Key")).has_value());
}

// The lines the statistics client logs while it lives (from any thread).
class StatisticsLog {
public:
    StatisticsLog()
    {
        // Lines are shared by all objects of this class, so each one starts by emptying them.
        // Objects must not overlap in time, or the later would wipe and take over what the earlier
        // collects.
        Lines().clear();
        previous_ = qInstallMessageHandler(&StatisticsLog::Keep);
    }
    ~StatisticsLog() { qInstallMessageHandler(previous_); }
    QStringList Taken() const
    {
        // Posts may log from another thread, so the list is copied under the same lock that guards
        // the appending.
        std::lock_guard<std::mutex> lock(Mutex());
        return Lines();
    }

private:
    // Static because Qt's message handler is a plain function pointer and has no object to reach
    // the list through.
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    // Keeps the bare text of any Qt message, whatever its type or sender, and does not pass it on
    // to the previous handler. A stray message from elsewhere would therefore show up in the
    // comparisons.
    static void Keep(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

// The shipped configuration names no statistics server: a start and a quit try nothing, so they
// log nothing. A post that was tried and failed still says so.
TEST(StatisticsLaunch, TheShippedConfigurationLogsNothing)
{
    QTemporaryDir home;
    SetResourceRoot(QString());  // the compiled-in resources
    Configuration::Options options;
    options.settingsFile = home.filePath(QStringLiteral("UserInfo.plist"));
    options.loadTexts = false;
    options.netFolder = home.filePath(QStringLiteral("net"));
    Configuration config(options);
    {
        // The inner block ends this log, restoring the earlier handler, before the second log
        // below is created.
        StatisticsLog log;
        UserActionAnalysis client;
        ConfigureStatistics(client, config, QStringLiteral("1.0"), QStringLiteral("Linux-12"));
        EXPECT_FALSE(client.IsConfigured());
        StartLaunchStatistics(client, config, QDate(2024, 1, 1)).get();
        // Gives the quit something to post, so that its silence comes from the missing server and
        // not from an empty list.
        client.AddLog(QStringLiteral("scan"), 1, 0, QString());
        EXPECT_EQ(PostQuitStatistics(client), 0);
        EXPECT_EQ(client.Feedback(QStringLiteral("f"), QString()), 0);
        EXPECT_EQ(log.Taken(), QStringList()) << log.Taken().join('\n').toStdString();
    }
    StatisticsLog log;
    UserActionAnalysis client;
    client.SetDomainName(QStringLiteral("http://127.0.0.1:9"));  // nothing listens there
    client.SetKey(kTestKey);
    client.SetTimeout(2000);
    EXPECT_TRUE(client.IsConfigured());
    EXPECT_EQ(client.ProductAction(1, 1), 0);
    // The whole list is compared, so a failed post must log exactly one line.
    EXPECT_EQ(log.Taken(), QStringList{QStringLiteral("ProductAction - unknownError")});
}

TEST(StatisticsLaunch, QuitPostsTheCollectedEvents)
{
    LocalHttpServer server;
    server.SetDefault(Reply::Text(200, "1"));
    UserActionAnalysis client;
    Identify(client, server);
    // The server would answer "1", so a 0 here can only mean that no post was accepted; the
    // request count below shows that none was sent.
    EXPECT_EQ(PostQuitStatistics(client), 0);  // nothing collected
    client.AddLog(QStringLiteral("scan"), 1, 0, QString());
    EXPECT_EQ(PostQuitStatistics(client), 1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/event.ashx");
    EXPECT_EQ(Open(requests[0]).object.value("Logs").toArray().size(), 1);
}

// The text is "Linux-" and the VERSION_ID value, which may stand in double quotes, single quotes
// or none. A missing file, a missing entry or an empty value gives plain "Linux" without a hyphen.
TEST(StatisticsLaunch, OperatingSystemTextFromOsRelease)
{
    const struct {
        const char* content;  // nullptr: no file
        const char* text;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "Linux-12"},
        {"VERSION_ID=22.04\n", "Linux-22.04"},
        {"VERSION_ID='3.19'\n", "Linux-3.19"},
        {"NAME=Arch\n", "Linux"},
        {"VERSION_ID=\"\"\n", "Linux"},
        {nullptr, "Linux"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("os-release");
        if (c.content) {
            // The file object must go out of scope before the text is read: closing it writes out
            // the buffered content.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        EXPECT_EQ(StatisticsOsText(path), c.text) << (c.content ? c.content : "none");
    }
}
