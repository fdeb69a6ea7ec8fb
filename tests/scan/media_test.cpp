// The media listers: which files of the manifest are listed, in which order, under which names
// and day keys, and how a stop ends them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include <sys/stat.h>

#include "ScanFakes.h"
#include "backup/StoredFile.h"

namespace {

// Joins a fake backup folder, manifest and receiver to a real engine. A test sets the suffixes,
// adds items, runs the engine and then reads its lists and what the receiver recorded. The engine
// holds pointers to the receiver and the manifest, so it is declared after them and destroyed
// before them.
struct MediaFixture {
    FakeBackupFolder Backup;
    FakeManifest Manifest;
    RecordingReceiver Receiver;
    std::vector<std::unique_ptr<CMBDBItem>> Items;
    std::unique_ptr<CScanManager> Engine;
    int Version;
    std::vector<std::string> Log;

    MediaFixture(uint32_t mask, int version = 12) : Version(version)
    {
        Engine = std::make_unique<CScanManager>(mask, Backup.Path.c_str(), version, &Receiver, &Manifest);
        // The sink captures this, so the fixture must stay where it was built for as long as the
        // engine may log.
        Engine->SetLogSink([this](const std::string& line) { Log.push_back(line); });
        // These nine types have nothing to do with media, so their factories are replaced by null
        // ones. A test that wants a parser sets its own afterwards, as the stop test does for
        // Safari.
        for (EScanType t : {SCANTYPE_SAFARI, SCANTYPE_CALENDAR, SCANTYPE_REMINDER, SCANTYPE_NOTE, SCANTYPE_CONTACT,
                            SCANTYPE_CALL, SCANTYPE_SMS, SCANTYPE_WXCONTACT, SCANTYPE_WXCHAT})
            Engine->SetParserFactory(t, nullptr);
    }

    // An item of manifest category `category` with that device path and ctime; its file ID is made
    // from the running number. Its stored file is written into the backup folder unless stored is
    // false.
    CMBDBItem* Add(int category, const std::string& devicePath, int32_t ctime, bool stored = true)
    {
        auto item = std::make_unique<CMBDBItem>("HomeDomain", "x", 1, 0, 0, ctime);
        item->DevicePath = devicePath;
        item->ctime = ctime;
        char id[41];
        // Forty upper-case hex digits plus the terminator fill the 41 bytes. The size is read
        // before the item is appended, so the first ID ends in AB00 and the second in AB01. The
        // letters give the lower-case test something to change, and each ID starts with 00.
        std::snprintf(id, sizeof id, "%040zX", Items.size() + 0xAB00);
        item->FileID = id;
        if (stored) Backup.Store(StoredNameOf(id, Version));
        // The manifest list gets a bare pointer while Items keeps ownership. The pointer stays
        // good when the vector grows, because only the unique_ptr moves and not the item. A
        // category nobody adds to gets no list here.
        Manifest.Lists[category].push_back(item.get());
        Items.push_back(std::move(item));
        return Items.back().get();
    }

    // Call this before Run, because files are matched during the run. An empty list leaves that
    // kind without an extension to match.
    void Suffixes(std::initializer_list<const char*> photo, std::initializer_list<const char*> video,
                  std::initializer_list<const char*> audio)
    {
        SMediaSuffixes s;
        s.Photo = SMediaSuffixes::Join(photo);
        s.Video = SMediaSuffixes::Join(video);
        s.Audio = SMediaSuffixes::Join(audio);
        Engine->SetMediaSuffixes(s);
    }
};

// The part of a listed file most tests compare. The stored name and the day key are left out and
// have tests of their own.
struct Listed {
    int Kind;
    std::string ShowName;
    bool operator==(const Listed&) const = default;
};

// Follows the Next links from the head, so comparing the result checks the order of the list as
// well as its content.
std::vector<Listed> Names(const CRecordList<SMediaFile>& list)
{
    std::vector<Listed> out;
    for (const SMediaFile* m = list.GetHead(); m; m = m->Next) out.push_back({m->Kind, m->ShowName});
    return out;
}

// Lets gtest print a mismatch as kind and name, such as 0:000001.jpg, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Listed& l) { return os << l.Kind << ":" << l.ShowName; }

// Manifest categories, used as keys into Manifest.Lists. Each lister reads its own, so an item
// added under the wrong key would not reach the lister under test.
constexpr int kSms = 1, kNotes = 4, kMedia = 8, kWeChat = 9;

TEST(MediaListers, AttachmentsAreNumberedNewestFirstWithVideoAndAudioSharingNumbers)
{
    MediaFixture f(SCANTYPE_SMSATTACHMENT);
    f.Suffixes({"jpg"}, {"mov"}, {"amr"});
    // Manifest order differs from time order.
    f.Add(kSms, "/var/mobile/Library/SMS/Attachments/aa/01/note.txt", 300);
    f.Add(kSms, "/var/mobile/Library/SMS/Attachments/aa/02/IMG_1.jpeg", 100);
    f.Add(kSms, "/var/mobile/Library/SMS/Attachments/aa/03/IMG_2.JPG", 500);
    f.Add(kSms, "/var/mobile/Library/SMS/Attachments/aa/04/Audio.amr", 350);
    f.Add(kSms, "/var/mobile/Library/SMS/Attachments/aa/05/clip.mov", 400);
    f.Engine->Run();

    // By time the order is IMG_2.JPG (500), clip.mov (400), Audio.amr (350), note.txt (300),
    // IMG_1.jpeg (100). Pictures have their own counter, while the video takes 1 and the audio 2
    // from a shared one. The last two match no suffix and use up no number.
    EXPECT_EQ(
        Names(f.Engine->ListOf<SCANTYPE_SMSATTACHMENT>()),
        (std::vector<Listed>{{MEDIA_PICTURE, "000001.jpg"}, {MEDIA_VIDEO, "000001.mov"}, {MEDIA_AUDIO, "000002.amr"}}));
    // One progress step per item, skipped ones included, on the media pass's code.
    ASSERT_EQ(f.Receiver.Progress.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f.Receiver.Progress[i].Code, SCANTYPE_NONE);
        EXPECT_EQ(f.Receiver.Progress[i].Step, 1);
        EXPECT_EQ(f.Receiver.Progress[i].Current, i + 1);
        EXPECT_EQ(f.Receiver.Progress[i].Total, 5);
    }
    EXPECT_EQ(f.Receiver.Codes(), (std::vector<EScanType>{SCANTYPE_SMSATTACHMENT, SCANTYPE_NONE}));
    // Comparing pointers shows that the receiver is handed the engine's own list and not a copy.
    EXPECT_EQ(f.Receiver.Deliveries[0].First, f.Engine->ListOf<SCANTYPE_SMSATTACHMENT>().GetHead());
}

TEST(MediaListers, FileNamesDecideWhetherAndHowAFileIsListed)
{
    struct Case {
        const char* Path;
        // Also the index into the lists array below, so the order there has to follow the values
        // picture 0, video 1, audio 2.
        int Kind;  // -1: not listed
        const char* ShowName;
    } const cases[] = {
        {"/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", MEDIA_PICTURE, "000001.jpg"},
        {"/var/mobile/Media/DCIM/.jpg", MEDIA_PICTURE, "000001.jpg"},
        {"/var/mobile/Media/Downloads/photo.tar.GZ", MEDIA_AUDIO, "000001.gz"},
        {"/var/mobile/Media/both.dual", MEDIA_PICTURE, "000001.dual"},  // in two lists: picture
        {"/var/mobile/Media/clip.MoV", MEDIA_VIDEO, "000001.mov"},
        {"/var/mobile/Media/Makefile", -1, ""},
        {"/var/mobile/Media/folder/", -1, ""},
        {"IMG_0002.jpg", -1, ""},              // no "/"
        {"/var/mobile/Media/a.jpeg", -1, ""},  // "jpg" does not match "jpeg"
        {"/var/mobile/Media/a.pg", -1, ""},    // nor "pg" a part of "jpg"
        {"/var/mobile/Media/trailing.", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        // A new fixture for each case, so that numbering starts again at 000001 and no earlier
        // file can hide a wrong result.
        MediaFixture f(SCANTYPE_PHOTO);
        // Only the text after the last dot counts: photo.tar.GZ is matched by gz. The suffix dual
        // is given to both photo and video to show which kind wins.
        f.Suffixes({"jpg", "dual"}, {"mov", "dual"}, {"gz"});
        f.Add(kMedia, c.Path, 1000);
        f.Engine->Run();
        const CRecordList<SMediaFile>* lists[] = {&f.Engine->ListOf<SCANTYPE_PHOTO>(),
                                                  &f.Engine->ListOf<SCANTYPE_VIDEO>(),
                                                  &f.Engine->ListOf<SCANTYPE_AUDIO>()};
        // With a kind of -1 no index matches, so all three lists have to be empty.
        for (int k = 0; k < 3; ++k) {
            if (k == c.Kind) {
                EXPECT_EQ(Names(*lists[k]), (std::vector<Listed>{{k, c.ShowName}}));
            } else EXPECT_EQ(lists[k]->Count, 0);
        }
        EXPECT_EQ(f.Receiver.Progress.size(), 1u);  // counted either way
    }
}

TEST(MediaListers, MediaFolderNumbersEachKindOnItsOwnAndDeliversAllThree)
{
    MediaFixture f(SCANTYPE_PHOTO);
    f.Suffixes({"jpg", "png"}, {"mov"}, {"m4a"});
    f.Add(kMedia, "/var/mobile/Media/DCIM/a.jpg", 10);
    f.Add(kMedia, "/var/mobile/Media/DCIM/b.mov", 20);
    f.Add(kMedia, "/var/mobile/Media/Recordings/c.m4a", 30);
    f.Add(kMedia, "/var/mobile/Media/DCIM/d.PNG", 40);
    f.Engine->Run();
    // Newest first, d.PNG (40) gets 1 and a.jpg (10) gets 2. Video and audio each start at 1 here,
    // unlike in the attachment lists, where they share a counter.
    EXPECT_EQ(Names(f.Engine->ListOf<SCANTYPE_PHOTO>()), (std::vector<Listed>{{0, "000001.png"}, {0, "000002.jpg"}}));
    EXPECT_EQ(Names(f.Engine->ListOf<SCANTYPE_VIDEO>()), (std::vector<Listed>{{1, "000001.mov"}}));
    EXPECT_EQ(Names(f.Engine->ListOf<SCANTYPE_AUDIO>()), (std::vector<Listed>{{2, "000001.m4a"}}));
    // The mask names photos only, yet one walk over the media folder fills and delivers all three
    // lists.
    EXPECT_EQ(f.Receiver.Codes(),
              (std::vector<EScanType>{SCANTYPE_PHOTO, SCANTYPE_VIDEO, SCANTYPE_AUDIO, SCANTYPE_NONE}));
}

TEST(MediaListers, EqualTimesKeepManifestOrderAndTheManifestListIsLeftAlone)
{
    MediaFixture f(SCANTYPE_NOTEATTACHMENT);
    f.Suffixes({"jpg"}, {}, {});
    CMBDBItem* a = f.Add(kNotes, "/var/mobile/Library/Notes/a.jpg", 50);
    CMBDBItem* b = f.Add(kNotes, "/var/mobile/Library/Notes/b.jpg", 70);
    CMBDBItem* c = f.Add(kNotes, "/var/mobile/Library/Notes/c.jpg", 50);
    // A negative time has to sort as the oldest; compared as unsigned it would come first.
    CMBDBItem* d = f.Add(kNotes, "/var/mobile/Library/Notes/d.jpg", -5);  // before 1970
    f.Engine->Run();
    std::vector<std::string> stored;
    // The shown names are only running numbers, so the stored name is used to tell which item
    // landed where.
    for (const SMediaFile* m = f.Engine->ListOf<SCANTYPE_NOTEATTACHMENT>().GetHead(); m; m = m->Next)
        stored.push_back(m->BackUpName);
    auto name = [](const CMBDBItem* i) { return i->FileID.substr(0, 2) + "/" + i->FileID; };
    // b (70) comes first, then a and c, which tie at 50 and keep their manifest order, then d
    // (-5). An unstable sort could swap a and c.
    EXPECT_EQ(stored, (std::vector<std::string>{name(b), name(a), name(c), name(d)}));
    // The listing order was b, a, c, d, so this fails if the lister sorts the manifest's own list
    // in place.
    EXPECT_EQ(f.Manifest.Lists[kNotes], (std::list<CMBDBItem*>{a, b, c, d}));
}

TEST(MediaListers, StoredNameFollowsTheBackupLayoutOfTheVersion)
{
    // The two versions on either side of the layout change: below 10 the stored name is the bare
    // file ID, from 10 on it is preceded by a folder named after the ID's first two characters,
    // here 00/.
    for (int version : {9, 10}) {
        MediaFixture f(SCANTYPE_PHOTO, version);
        f.Suffixes({"jpg"}, {}, {});
        CMBDBItem* item = f.Add(kMedia, "/var/mobile/Media/DCIM/a.jpg", 1);
        f.Engine->Run();
        ASSERT_EQ(f.Engine->ListOf<SCANTYPE_PHOTO>().Count, 1);
        EXPECT_EQ(f.Engine->ListOf<SCANTYPE_PHOTO>().GetHead()->BackUpName,
                  version < 10 ? item->FileID : item->FileID.substr(0, 2) + "/" + item->FileID);
    }
}

TEST(MediaListers, DayKeyIsTheLocalDateOfTheItem)
{
    const int32_t lateEveningUtc = 1599955200 + 23 * 3600 + 30 * 60;  // 2020-09-13 23:30 UTC
    struct Case {
        const char* Zone;
        // In POSIX zone strings the sign is reversed: CST-8 is eight hours ahead of UTC, so 23:30
        // becomes 07:30 on the 14th, while EST5 is five hours behind and gives 18:30 on the 13th.
        const char* Day;
    } const cases[] = {{"UTC0", "2020-09-13"}, {"CST-8", "2020-09-14"}, {"EST5", "2020-09-13"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Zone);
        // Has to be in force before Run, since the day key is worked out during the listing.
        LocalZone zone(c.Zone);
        MediaFixture f(SCANTYPE_PHOTO);
        f.Suffixes({"jpg"}, {}, {});
        f.Add(kMedia, "/var/mobile/Media/DCIM/IMG_0001.JPG", lateEveningUtc);
        f.Engine->Run();
        ASSERT_EQ(f.Engine->ListOf<SCANTYPE_PHOTO>().Count, 1);
        EXPECT_EQ(f.Engine->ListOf<SCANTYPE_PHOTO>().GetHead()->Date, c.Day);
    }
}

TEST(MediaListers, WeChatPicturesAreShownAsJpeg)
{
    MediaFixture f(SCANTYPE_WXATTACHMENT);
    // The extension is matched as a whole, so pic does not cover pic_thum and both have to be
    // given.
    f.Suffixes({"pic", "pic_thum", "png"}, {"mp4"}, {"aud"});
    const std::string root = "/var/mobile/Applications/com.tencent.xin/Documents/0123abcd/";
    f.Add(kWeChat, root + "Img/ffee/1.pic", 60);
    f.Add(kWeChat, root + "Img/ffee/1.pic_thum", 50);
    f.Add(kWeChat, root + "Video/ffee/2.mp4", 40);
    f.Add(kWeChat, root + "Audio/ffee/3.aud", 30);
    f.Add(kWeChat, root + "Img/ffee/4.PNG", 20);
    f.Engine->Run();
    // Both pic and pic_thum turn into jpg, while PNG is only lower-cased. Pictures count 1, 2, 3
    // by themselves; the mp4 and the aud share the other counter, as in the SMS attachments.
    EXPECT_EQ(Names(f.Engine->ListOf<SCANTYPE_WXATTACHMENT>()),
              (std::vector<Listed>{
                  {0, "000001.jpg"}, {0, "000002.jpg"}, {1, "000001.mp4"}, {2, "000002.aud"}, {0, "000003.png"}}));

    // Other listers keep the extension as it is.
    MediaFixture g(SCANTYPE_SMSATTACHMENT);
    g.Suffixes({"pic"}, {}, {});
    g.Add(kSms, "/var/mobile/Library/SMS/1.pic", 1);
    g.Engine->Run();
    EXPECT_EQ(Names(g.Engine->ListOf<SCANTYPE_SMSATTACHMENT>()), (std::vector<Listed>{{0, "000001.pic"}}));
}

TEST(MediaListers, TheRunningCountSpansThePass)
{
    MediaFixture f(SCANTYPE_VIDEO | SCANTYPE_SMSATTACHMENT | SCANTYPE_WXATTACHMENT);
    f.Suffixes({"jpg"}, {"mov"}, {});
    f.Add(kMedia, "/var/mobile/Media/a.mov", 1);
    f.Add(kMedia, "/var/mobile/Media/b.txt", 2);
    f.Add(kSms, "/var/mobile/Library/SMS/c.jpg", 3);
    // Indexing alone creates the empty list.
    f.Manifest.Lists[kWeChat];  // present but empty: nothing to report, still delivered
    f.Engine->Run();
    std::vector<int> current;
    for (const auto& p : f.Receiver.Progress) {
        current.push_back(p.Current);
        // The total is fixed for the whole pass: two media items, one SMS item and no WeChat item
        // make 3, and b.txt counts although it is not listed.
        EXPECT_EQ(p.Total, 3);
    }
    EXPECT_EQ(current, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(f.Receiver.Codes(),
              (std::vector<EScanType>{SCANTYPE_PHOTO, SCANTYPE_VIDEO, SCANTYPE_AUDIO, SCANTYPE_SMSATTACHMENT,
                                      SCANTYPE_WXATTACHMENT, SCANTYPE_NONE}));
    // Index 4 is the WeChat delivery; an empty list is delivered with a null head.
    EXPECT_EQ(f.Receiver.Deliveries[4].First, nullptr);
}

TEST(MediaListers, StopEndsTheWalkAndKeepsWhatWasListed)
{
    MediaFixture f(SCANTYPE_PHOTO | SCANTYPE_SMSATTACHMENT | SCANTYPE_SAFARI);
    f.Suffixes({"jpg"}, {"mov"}, {});
    for (int i = 0; i < 6; ++i)
        f.Add(kMedia, "/var/mobile/Media/" + std::to_string(i) + (i % 2 ? ".mov" : ".jpg"), 100 - i);
    f.Add(kSms, "/var/mobile/Library/SMS/x.jpg", 1);
    std::vector<std::string> parsed;
    // A working Safari factory, so that an empty parsed list at the end proves that the stop held
    // back the parser too.
    f.Engine->SetParserFactory(SCANTYPE_SAFARI, [&parsed](const SParserContext&, CScanResults&, int) {
        auto p = std::make_unique<FakeParser>();
        p->OnParse = [&parsed] { parsed.push_back("safari"); };
        return std::unique_ptr<CScanParser>(std::move(p));
    });
    CScanManager* engine = f.Engine.get();
    f.Receiver.OnStep = [engine](const RecordingReceiver::SProgress& p) {
        // Stop is called from inside the progress callback, while the lister is still walking. The
        // third item, 2.jpg, is listed all the same, which gives two pictures and one video.
        if (p.Current == 3) engine->Stop();
    };
    f.Engine->Run();
    EXPECT_EQ(f.Receiver.Progress.size(), 3u);
    EXPECT_EQ(Names(f.Engine->ListOf<SCANTYPE_PHOTO>()), (std::vector<Listed>{{0, "000001.jpg"}, {0, "000002.jpg"}}));
    EXPECT_EQ(Names(f.Engine->ListOf<SCANTYPE_VIDEO>()), (std::vector<Listed>{{1, "000001.mov"}}));
    // The stopped lister's lists are delivered; nothing after it runs.
    EXPECT_EQ(f.Receiver.Codes(),
              (std::vector<EScanType>{SCANTYPE_PHOTO, SCANTYPE_VIDEO, SCANTYPE_AUDIO, SCANTYPE_NONE}));
    EXPECT_TRUE(parsed.empty());
}

TEST(MediaListers, ListersCalledDirectlyIgnoreMissingOrEmptyLists)
{
    MediaFixture f(SCANTYPE_ALL);
    f.Suffixes({"jpg"}, {}, {});
    f.Manifest.Lists[kSms];  // empty
    int running = 0;
    // The first argument is the running count, passed on from lister to lister, and the second the
    // total for the progress. With nothing to walk, the count must stay as it was.
    f.Engine->ListSMSAttachment(running, 10);
    f.Engine->ListNoteAttachment(running, 10);  // no list at all
    EXPECT_EQ(running, 0);
    EXPECT_TRUE(f.Receiver.Progress.empty());
    EXPECT_EQ(f.Engine->ListOf<SCANTYPE_SMSATTACHMENT>().Count, 0);

    // Without a manifest there is nothing to look up, and the lister has to return without
    // touching the count.
    CScanManager noManifest(SCANTYPE_ALL, "/b/", 12, &f.Receiver, nullptr);
    noManifest.ListMedia(running, 10);
    EXPECT_EQ(running, 0);
}

// A file the manifest names is listed only where the backup holds its stored file as a regular
// file (an incomplete copy of a backup lacks some): the others are not numbered, the receiver is
// told how many each chosen category lacks before its list, and the log says how many were left
// out; every item is still counted in the progress.
TEST(MediaListers, FilesTheBackupDoesNotHoldAreLeftOut)
{
    enum class Stored { File, LowerCase, Nothing, Folder, Fifo };
    struct Case {
        const char* Name;
        Stored What;
        bool Listed;
    } const cases[] = {
        {"a regular file", Stored::File, true}, {"the name in lower case", Stored::LowerCase, true},
        {"nothing", Stored::Nothing, false},    {"a folder", Stored::Folder, false},
        {"a FIFO", Stored::Fifo, false},
    };
    // One version for each layout of stored names, flat and in folders.
    for (int version : {9, 14}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " on iOS " + std::to_string(version));
            MediaFixture f(SCANTYPE_PHOTO | SCANTYPE_SMSATTACHMENT, version);
            f.Suffixes({"jpg"}, {"mov"}, {});
            f.Add(kMedia, "/var/mobile/Media/DCIM/new.jpg", 300);
            // The middle item by time is the one that varies, so a gap in the numbering would show
            // in the file after it.
            const CMBDBItem* item = f.Add(kMedia, "/var/mobile/Media/DCIM/middle.JPG", 200, c.What == Stored::File);
            f.Add(kMedia, "/var/mobile/Media/DCIM/old.jpg", 100);
            std::string name = StoredNameOf(item->FileID, version);
            // The second item's ID ends in AB01, so its path ends in ab01. The folder and the FIFO
            // are put at this lower-case path as well.
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            const std::string path = f.Backup.Path + name;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            if (c.What == Stored::LowerCase) f.Backup.Store(name);
            if (c.What == Stored::Folder) std::filesystem::create_directories(path);
            if (c.What == Stored::Fifo) {
                // A FIFO exists under the right name but is no regular file, and opening one for
                // reading can block until a writer comes.
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            }
            // An SMS attachment that is missing too: its lister counts its own. A missing video, of
            // a category not chosen, is told to nobody but the log.
            f.Add(kSms, "/var/mobile/Library/SMS/Attachments/aa/IMG_1.jpg", 50, false);
            f.Add(kMedia, "/var/mobile/Media/DCIM/clip.mov", 150, false);
            f.Engine->Run();

            std::vector<Listed> expected{{0, "000001.jpg"}, {0, "000002.jpg"}};
            // Without the middle file old.jpg moves up to 000002; with it, old.jpg is 000003.
            if (c.Listed) expected.push_back({0, "000003.jpg"});
            EXPECT_EQ(Names(f.Engine->ListOf<SCANTYPE_PHOTO>()), expected);
            if (c.Listed) {
                // The head is new.jpg, so the next one is the varied item. Its stored name keeps
                // the manifest's upper case even where the file on disk is in lower case.
                EXPECT_EQ(f.Engine->ListOf<SCANTYPE_PHOTO>().GetHead()->Next->BackUpName,
                          StoredNameOf(item->FileID, version));
            }
            EXPECT_EQ(f.Engine->ListOf<SCANTYPE_SMSATTACHMENT>().Count, 0);
            EXPECT_EQ(f.Receiver.Progress.size(), 5u);
            // The media count covers the whole folder: clip.mov is missing in each case, which
            // gives 1, and the middle file makes it 2 when it is not found.
            const std::vector<std::string> log{
                std::string("photos, videos and audio: ") + (c.Listed ? "1" : "2") +
                    " files the manifest lists are not in the backup; left out",
                "SMS attachments: 1 files the manifest lists are not in the backup; left out"};
            EXPECT_EQ(f.Log, log);
            std::vector<std::string> events;
            if (!c.Listed) events.push_back("missing SCANTYPE_PHOTO 1");
            for (const char* e :
                 {"data SCANTYPE_PHOTO", "data SCANTYPE_VIDEO 0", "data SCANTYPE_AUDIO 0",
                  "missing SCANTYPE_SMSATTACHMENT 1", "data SCANTYPE_SMSATTACHMENT 0", "data SCANTYPE_NONE 0"})
                events.push_back(e);
            // The missing event, when there is one, comes first and moves the photo delivery to
            // index 1. The number added is the length of the photo list.
            events[c.Listed ? 0 : 1] += c.Listed ? " 3" : " 2";
            EXPECT_EQ(f.Receiver.Events, events);
            EXPECT_EQ(f.Receiver.Codes(), (std::vector<EScanType>{SCANTYPE_PHOTO, SCANTYPE_VIDEO, SCANTYPE_AUDIO,
                                                                  SCANTYPE_SMSATTACHMENT, SCANTYPE_NONE}));
        }
    }
}

TEST(MediaListers, SuffixesReachTheEngineLowerCased)
{
    FakeManifest manifest;
    CScanManager engine(0, "/b/", 12, nullptr, &manifest);
    SMediaSuffixes s;
    // Written out by hand instead of with Join, so that the lower-casing seen below is the work of
    // SetMediaSuffixes.
    s.Photo = "*.JPG;*.Png;";
    engine.SetMediaSuffixes(s);
    EXPECT_EQ(engine.PhotoSuffix, "*.jpg;*.png;");
    EXPECT_EQ(SMediaSuffixes::Join({"HEIC", "mov"}), "*.heic;*.mov;");
    const SMediaSuffixes d = SMediaSuffixes::Defaults();
    // The closing semicolon is part of the search, so a longer extension starting with jpg would
    // not pass.
    EXPECT_NE(d.Photo.find("*.jpg;"), std::string::npos);
    EXPECT_NE(d.Video.find("*.mov;"), std::string::npos);
    EXPECT_NE(d.Audio.find("*.m4a;"), std::string::npos);
}

}  // namespace
