/*
 * Builds iPhone backups in a folder of the caller: a BackupBuilder is set up, records and files
 * are added to it, and Write() comes after the last of them. The helpers make the content:
 * pictures drawn in memory, video and sound from an ffmpeg process, a SILK voice message, and
 * WeChat databases built in a temporary folder and then handed to the builder. The three writers
 * return an empty string on success and a text on failure. Two time scales are in use: the phone's
 * messages take seconds since 2001, file times and WeChat lines take Unix seconds.
 */
#include "JourneyBackup.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "PhoneAppSamples.h"
#include "BackupBuilder.h"
#include "VoiceCodec.h"
#include "DbBuilder.h"
#include "WxChatFixtures.h"
#include "WxFixtures.h"

namespace {

// Subtracted from a Unix time to get a time on the phone's scale: 1457067909 - 978307200 =
// 478760709.
constexpr int64_t kApple = 978307200;  // 2001-01-01 in Unix seconds

// Draws an ellipse on a plain ground and returns the encoded file's bytes. The hue sets both
// colours, the ellipse lying 150 degrees further round the colour circle: hue 300 gives a ground
// of 300 and an ellipse of (300 + 150) % 360 = 90. The hue must not be negative, as % would keep
// the sign and HSV hues start at 0.
std::string Picture(int w, int h, int hue, const char* format)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(hue % 360, 120, 230));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((hue + 150) % 360, 160, 150));
    // Centre and radii follow the size: at 320 x 240 the centre is (106, 120) and the radii are 80
    // and 60, so the ellipse stays inside the picture.
    p.drawEllipse(QPoint(w / 3, h / 2), w / 4, h / 4);
    // The painter has to let go of the image before it is saved, so that all drawing has reached
    // it.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return bytes.toStdString();
}

// What ffmpeg writes with the arguments; "" when it fails.
std::string Ffmpeg(const QStringList& args, const char* suffix)
{
    // The folder and the made file go when the function returns, so the result is handed back as
    // bytes and not as a path.
    QTemporaryDir dir;
    // ffmpeg picks the container from the output name's ending, so the suffix decides the format:
    // "mp4" or "m4a".
    const QString out = dir.filePath(QStringLiteral("made.") + QString::fromLatin1(suffix));
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-y", "-loglevel", "error"} + args + QStringList{out});
    // waitForFinished() is false both after 60 seconds and when the program could not be started,
    // so a machine without ffmpeg ends here too, with an empty string.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// A second of a 440 Hz tone as SILK, as WeChat stores voice messages; "" without the codec.
std::string SilkVoice()
{
    const int rate = 16000;
    // One second of mono sound at two bytes a sample: 16000 samples, 32000 bytes.
    std::string pcm(size_t(rate) * 2, '\0');
    for (int i = 0; i < rate; ++i) {
        // The amplitude of 9000 stays well within 16 bits. A period is 16000 / 440, about 36.4
        // samples, so the first peak is near i = 9, where v is 8999.
        const auto v = int16_t(std::lround(9000 * std::sin(2 * M_PI * 440.0 * i / rate)));
        // Low byte first, whatever the machine's own byte order: 8999 is 0x2327, so sample 9 puts
        // 0x27 at byte 18 and 0x23 at byte 19.
        pcm[size_t(2 * i)] = char(v & 0xff);
        pcm[size_t(2 * i + 1)] = char((v >> 8) & 0xff);
    }
    const VoiceCodec::Result r = VoiceCodec::EncodeSilk(pcm, rate);
    return r.ok() ? r.data : std::string();
}

// Gives a file the same moment for all three of its times. The argument is in Unix seconds, not
// seconds since 2001.
BackupFileTimes Day(int64_t unix)
{
    BackupFileTimes t;
    t.LastModified = t.LastStatusChange = t.Birth = unix;
    return t;
}

// An account folder name: 32 hexadecimal digits.
std::string Hex32(int n)
{
    // Four groups of eight digits fill 32 characters and the closing zero, within the 40. The
    // number n changes three of the groups, so accounts 1 and 2 get different names, and the same
    // n gives the same name again.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", 0x6a6f7572 + n, 0x6e657900 + n, 0x0badcafe, 0x00c0ffee + n);
    return buf;
}

// A friend to put into an account's database; with Deleted set, the row is first inserted and
// later deleted, so it has existed in the file.
struct WxPartner {
    std::string WxId, Nick;
    bool Deleted = false;
};

// A message of a chat. Partner holds the partner's WxId, not the nickname, and is the key by which
// lines are gathered into one chat table.
struct WxLine {
    std::string Partner, Text;
    // In Unix seconds.
    int64_t Time;
    // Written as Des 0 when sent and Des 1 when received.
    bool Sent = false;
    bool Deleted = false;
};

// One WeChat account: MM.sqlite with its friends and chats, the settings, attachments.
bool AddWxAccount(BackupBuilder& backup, const std::string& work, int n, const std::string& wxId,
                  const std::string& name, const std::vector<WxPartner>& friends, const std::vector<WxLine>& lines,
                  std::string& error)
{
    // The account number keeps the databases of several accounts apart in the shared work folder.
    const std::string mmPath = work + "/mm" + std::to_string(n) + ".sqlite";
    {
        // The block ends the builder's life before the file is handed on below.
        DbBuilder mm = wxchat::CreateMessageDb(mmPath);
        std::vector<std::string> goneFriends;
        for (const WxPartner& f : friends) {
            wx::InsertMMFriend(mm, f.WxId, 3, f.Nick);
            if (f.Deleted) goneFriends.push_back(f.WxId);
        }
        std::map<std::string, std::string> tables;
        std::vector<std::pair<std::string, int64_t>> gone;
        for (const WxLine& l : lines) {
            // A partner's chat table is made at the first line with that partner; later lines find
            // its name in the map. Lines of different partners may therefore come in any order.
            auto [it, added] = tables.try_emplace(l.Partner);
            if (added) it->second = wxchat::AddChatTable(mm, l.Partner);
            const int64_t id =
                wxchat::InsertMessage(mm, it->second, {.CreateTime = l.Time, .Message = l.Text, .Des = l.Sent ? 0 : 1});
            // The row's id is known only once it is inserted, so table and id are kept for the
            // deletion below.
            if (l.Deleted) gone.emplace_back(it->second, id);
        }
        // Deletions wait until all rows are in: SQLite may reuse the space of a deleted row for a
        // later insert, which would overwrite what a search for deleted records is to find.
        for (const auto& [table, id] : gone) mm.Delete(table, "MesLocalID = ?", {id});
        for (const std::string& id : goneFriends) mm.Delete("Friend", "UsrName = ?", {id});
        // Closed before the path goes to AddAccount, so that the account is given a finished
        // database.
        mm.Close();
    }
    const std::string root =
        wxchat::AddAccount(backup, {.Folder = Hex32(n), .WxId = wxId, .Name = name, .MessageDb = mmPath});
    (void)error;
    // An empty root stands for an account that could not be added.
    return !root.empty();
}

}  // namespace

std::string WriteJourneyBackup(const std::string& folder, int iosMajor)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    BackupBuilder backup(iosMajor, folder);
    backup.Device().DeviceName = "Journey iPhone";
    // Holds the WeChat databases until the function returns, so they are still there when Write()
    // runs.
    QTemporaryDir workDir;
    const std::string work = workDir.path().toStdString();
    std::string error;

    // The phone's own apps, live and deleted records.
    const long long t0 = 1457067909 - kApple;  // 2016-03-04, seconds since 2001
    const std::string alice = "+86 138-0000-1111";
    // The fields go by position: partner, text, date, from me, deleted, and in the last entry a
    // service name. Alice's third message is thus one sent from the phone and deleted.
    phoneapps::AddMessages(backup, {{alice, "Are we still on for dinner tonight?", t0},
                                    {alice, "Yes, at 7 — \"the usual\" place,\nsecond floor", t0 + 60, true},
                                    {alice, "Don't tell anyone about the surprise party", t0 + 120, true, true},
                                    {alice, "好的，明天见！", t0 + 3600},
                                    {"10086", "Your balance is 25.30 yuan.\r\nReply \"1\", for details", t0 + 86400},
                                    {"someone@example.com", "by mail", t0 + 90000, false, false, "iMessage"}});
    // The photo's lambda is called on the spot, as the initializer takes one expression while the
    // conversion to a Blob needs the string twice, for its begin and its end.
    phoneapps::AddSampleRecords(backup, {.AlicePhoto =
                                             [] {
                                                 const std::string j = Picture(120, 160, 220, "JPG");
                                                 return Blob(j.begin(), j.end());
                                             }(),
                                         .BobLast = "O'Neil, Jr.",
                                         .CommaBookmark = "Search, with a \"comma\"",
                                         .ShoppingNote = "Shopping\nmilk, bread and \"good\" butter",
                                         .DentistPlace = "Clinic, 2nd floor"});

    // Photos, a video, a voice recording.
    const int64_t may1 = 1462107845, may3 = may1 + 2 * 86400;
    const std::string video = Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "0.4", "-pix_fmt",
                                      "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"},
                                     "mp4");
    const std::string sound = Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"}, "m4a");
    // Without the video or the sound no backup is written at all, unlike the SILK voice further
    // down, which is simply left out.
    if (video.empty() || sound.empty()) return "ffmpeg did not make the video and the sound";
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", Picture(320, 240, 10, "JPG"), Day(may1));
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0002.PNG", Picture(200, 300, 200, "PNG"), Day(may3));
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0003.JPG", Picture(300, 200, 90, "JPG"), Day(may3));
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0004.MOV", video, Day(may3));
    backup.AddDeviceFile("/var/mobile/Media/Recordings/20160501 101010.m4a", sound, Day(may1));
    // Attachments of messages and notes.
    backup.AddDeviceFile("/var/mobile/Library/SMS/Attachments/aa/01/IMG_1.jpeg", Picture(240, 180, 300, "JPG"),
                         Day(may1));
    // The length is counted by hand: six characters up to the line break and four bytes after it
    // make 10. It has to change with the literal.
    backup.AddDeviceFile("/var/mobile/Library/SMS/Attachments/aa/02/Audio.amr",
                         std::string("#!AMR\n\x3c\x48\xf5\x1f", 10), Day(may1));
    backup.AddDeviceFile("/var/mobile/Applications/group.com.apple.notes/Media/5C1A/Drawing.png",
                         Picture(180, 180, 40, "PNG"), Day(may3));

    // WeChat: two accounts.
    const int64_t t = 1600000000;
    AddWxAccount(backup, work, 1, "wxid_anna01", "Anna",
                 {{"wxid_bob002", "Bob"}, {"wxid_carol3", "Carol \"CC\", Lee"}, {"wxid_gone04", "Gone", true}},
                 {{"wxid_bob002", "Hi Bob, are you there?", t},
                  {"wxid_bob002", "Yes, \"here\"\nand ready", t + 60, true},
                  {"wxid_bob002", "a secret that was deleted", t + 120, false, true},
                  {"wxid_carol3", "你好，明天见", t + 3600}},
                 error);
    AddWxAccount(
        backup, work, 2, "wxid_ben05", "Ben", {{"wxid_dave06", "Dave"}},
        {{"wxid_dave06", "Lunch at 12, ok?\r\nOr at 1", t + 7200}, {"wxid_dave06", "ok, see you", t + 7260, true}},
        error);
    // The numbers 1 and 2 must be those given to AddWxAccount above: Hex32 turns them into the
    // same folder names, which puts these attachments beside the right account.
    const std::string anna = wxchat::kDocuments + Hex32(1) + "/";
    const std::string ben = wxchat::kDocuments + Hex32(2) + "/";
    backup.AddDeviceFile(anna + "Img/3b9a/1.pic", Picture(200, 150, 160, "JPG"), Day(may3));
    backup.AddDeviceFile(anna + "Audio/3b9a/2.aud", std::string("\x3c\x48\xf5\x1f\x02\x03", 6), Day(may1));
    backup.AddDeviceFile(ben + "Img/77cc/1.pic", Picture(150, 200, 250, "JPG"), Day(may1));
    const std::string silk = SilkVoice();
    if (!silk.empty()) backup.AddDeviceFile(ben + "Audio/77cc/3.aud", silk, Day(may3));

    if (!backup.Write()) return backup.LastError();
    return error;
}

std::string WriteGapJourneyBackup(const std::string& folder, int iosMajor, JourneyGap gap)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    BackupBuilder backup(iosMajor, folder);
    backup.Device().DeviceName = "Partial iPhone";
    // The calendar goes into all three kinds of gap; CalendarOnly adds nothing more, so it has no
    // branch of its own below.
    phoneapps::AddCalendar(
        backup, {{.Summary = "Dentist", .Description = "bring card", .Start = 700000000.0, .End = 700003600.0},
                 {.Summary = "Team lunch", .Start = 700100000.0, .End = 700103600.0, .Deleted = true},
                 {.Summary = "Buy milk", .Reminder = true}});
    if (gap == JourneyGap::AbsentMedia) {
        const int64_t may1 = 1462107845;
        backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", Picture(160, 120, 10, "JPG"), Day(may1));
        backup.AddDeviceFile("/var/mobile/Library/SMS/Attachments/aa/01/IMG_1.jpeg", Picture(120, 90, 300, "JPG"),
                             Day(may1));
        phoneapps::AddMessages(backup, {{"+86 138-0000-1111", "the picture", 1457067909 - kApple}});
        // Listed in the manifest, not in the copy.
        for (const char* lost :
             {"/var/mobile/Media/DCIM/100APPLE/IMG_0002.JPG", "/var/mobile/Media/DCIM/100APPLE/IMG_0003.HEIC",
              "/var/mobile/Media/DCIM/100APPLE/IMG_0004.MOV", "/var/mobile/Media/Recordings/20160501 101010.m4a",
              "/var/mobile/Library/SMS/Attachments/aa/02/IMG_2.jpeg"}) {
            std::string domain, relative;
            // Splits the full path on the phone into the backup's domain and the path within it,
            // which is what a manifest entry holds. A path that belongs to no domain ends the
            // function before anything is written.
            if (!BackupBuilder::SplitDevicePath(lost, domain, relative)) return std::string("no domain for ") + lost;
            // The entry states a size of 4096 bytes and a date a day after the photo's, though no
            // content is given for it.
            backup.AddEntryOnly(domain, relative, 4096, Day(may1 + 86400));
        }
    }
    if (gap == JourneyGap::CutManifest) {
        const int64_t may1 = 1462107845;
        backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", Picture(160, 120, 10, "JPG"), Day(may1));
        // The last entry, which the cut falls in.
        backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0002.JPG", Picture(160, 120, 20, "JPG"), Day(may1));
    }
    if (!backup.Write()) return backup.LastError();
    // The cut works on the finished file, so it has to follow Write().
    if (gap == JourneyGap::CutManifest) {
        if (iosMajor >= 10) return "a cut manifest is a Manifest.mbdb (iOS 9 and before)";
        const std::string manifest = backup.ManifestPath();
        const auto size = std::filesystem::file_size(manifest, ec);
        // The error is tested first because file_size() then returns a huge number. The lower
        // limit of 100 keeps size - 40 from wrapping round and leaves at least 60 bytes.
        if (ec || size < 100) return "cannot cut " + manifest;
        std::filesystem::resize_file(manifest, size - 40, ec);  // inside the last entry's fixed block
        if (ec) return "cannot cut " + manifest;
    }
    return {};
}

std::string WriteLargeJourneyBackup(const std::string& folder, int iosMajor, const JourneyScale& scale)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    BackupBuilder backup(iosMajor, folder);
    backup.Device().DeviceName = "Large iPhone";
    QTemporaryDir workDir;
    const std::string work = workDir.path().toStdString();
    // Spreads the deleted records evenly by index: with Deleted = 10, records 0 to 9, 100 to 109
    // and so on are deleted. The result depends on the index alone, so two runs give the same
    // records.
    auto deleted = [&](int i) { return scale.Deleted > 0 && i % 100 < scale.Deleted; };

    // Messages with 2,000 partners, a message a minute.
    std::vector<phoneapps::Message> messages;
    // The counts in the scale must not be negative: cast to size_t, a negative one would become a
    // huge reservation.
    messages.reserve(size_t(scale.Messages));
    const long long t0 = 1457067909 - kApple;
    for (int i = 0; i < scale.Messages; ++i) {
        // Example for i = 2001 with the default share of deleted ones: partner "+86 13810000001"
        // for the second time, day 4, dated 120060 seconds after t0, from me since 2001 is a
        // multiple of 3, and deleted since 2001 % 100 is 1.
        messages.push_back(
            {.Handle = "+86 138" + std::to_string(10000000 + i % 2000),
             .Text = scale.Chinese
                         ? "第" + std::to_string(i) + "条短信，关于第" + std::to_string(i / 500) + "天的计划"
                         : "Message " + std::to_string(i) + ", about the plan for day " + std::to_string(i / 500),
             .Date = t0 + 60LL * i,
             .FromMe = i % 3 == 0,
             .Deleted = deleted(i)});
    }
    phoneapps::AddMessages(backup, messages);
    // The texts are no longer needed once added; clearing and shrinking lets their memory go
    // before the photos are made.
    messages.clear();
    messages.shrink_to_fit();

    std::vector<phoneapps::Contact> contacts;
    contacts.reserve(size_t(scale.Contacts));
    for (int i = 0; i < scale.Contacts; ++i) {
        contacts.push_back({.First = "Person" + std::to_string(i),
                            .Last = "Family" + std::to_string(i % 97),
                            .Phones = {"139 " + std::to_string(10000000 + i)},
                            .Emails = {"person" + std::to_string(i) + "@example.com"},
                            .Deleted = deleted(i)});
    }
    phoneapps::AddContacts(backup, contacts);
    contacts.clear();

    // Photos: small distinct pictures over 1,500 days.
    const int64_t day0 = 1462107845;
    for (int i = 0; i < scale.Photos; ++i) {
        char name[80];
        // A thousand photos go into each DCIM folder: i = 1234 gives 101APPLE/IMG_01234.JPG.
        std::snprintf(name, sizeof name, "/var/mobile/Media/DCIM/%03dAPPLE/IMG_%05d.JPG", 100 + i / 1000, i);
        // An empty return means the file was not added, and the whole backup is given up with the
        // photo's name.
        if (backup.AddDeviceFile(name, Picture(64, 48, i, "JPG"), Day(day0 + int64_t(i % 1500) * 86400)).empty())
            return std::string("photo not written: ") + name;
    }

    // WeChat: two accounts, 200 partners each, the messages shared between them.
    std::string error;
    for (int account = 1; account <= 2; ++account) {
        // The first account takes the odd message: 5 are split into 3 and 2, so the sum is always
        // the number asked for.
        const int count = account == 1 ? scale.WxMessages - scale.WxMessages / 2 : scale.WxMessages / 2;
        std::vector<WxPartner> friends;
        for (int f = 0; f < 200; ++f)
            friends.push_back(
                {"wxid_a" + std::to_string(account) + "f" + std::to_string(f), "Friend " + std::to_string(f)});
        std::vector<WxLine> lines;
        lines.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const std::string hour = std::to_string(i % 24);
            lines.push_back({friends[size_t(i % 200)].WxId,
                             scale.Chinese ? "第" + std::to_string(i) + "条微信消息，" + hour + "点见"
                                           : "WeChat message " + std::to_string(i) + ", see you at " + hour + ":00",
                             1600000000 + 30LL * i, i % 2 == 0, deleted(i)});
        }
        AddWxAccount(backup, work, account, "wxid_large" + std::to_string(account),
                     "Account " + std::to_string(account), friends, lines, error);
    }
    if (!backup.Write()) return backup.LastError();
    return error;
}
