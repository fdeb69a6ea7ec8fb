// The scan resources: the media file patterns read from "exc/conf.xml", the WeChat filter read
// from "exc/Option.plist", and the lookups the scan makes with them.

#include <gtest/gtest.h>

#include "DeviceFakes.h"

using namespace devtest;

namespace {

// Dir comes before Manage so that the folder exists for as long as the manager that reads from it.
struct Resources {
    QTemporaryDir Dir;
    std::unique_ptr<DeviceManage> Manage;

    // A null text leaves that file out.
    Resources(const QByteArray& conf, const QByteArray& option, IScanRunner* runner = nullptr)
    {
        // The test is for null, not for empty: QByteArray() writes no file, while "" writes a file
        // of zero length. The cases below rely on that difference.
        if (!conf.isNull()) WriteFile(Dir.path() + "/exc/conf.xml", conf);
        if (!option.isNull()) WriteFile(Dir.path() + "/exc/Option.plist", option);
        DeviceManage::Setup setup;
        setup.ResourcesFolder = Dir.path();
        setup.ScanRunner = runner;
        // The resource files are read during this construction, so they must be written before it,
        // and a LogCatcher has to exist already to see the parse message.
        Manage = std::make_unique<DeviceManage>(std::move(setup));
    }
};

// Wraps the entries in the WxFilter dictionary, the one place the name filter is taken from.
QByteArray Filter(const QByteArray& entries)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>WxFilter</key><dict>" + entries +
           "</dict></dict></plist>";
}

}  // namespace

TEST(ScanResources, PatternGroupsRunFromOneGroupStartToTheNext)
{
    // A group's start tag selects the list that later patterns join, in file order, so "*.JPG;"
    // and "*.PNG;" become "*.JPG;*.PNG;". End tags change nothing, and audio is the list in use
    // before the first group. A null expectation stands for an empty list.
    const struct {
        const char* Name;
        QByteArray Conf;
        const char* Photo;
        const char* Video;
        const char* Audio;
        bool Parsed;
    } cases[] = {
        {"three groups",
         "<C><PhotoWildcard><Filed FILEEXT=\"*.JPG;\"/><Filed FILEEXT=\"*.PNG;\"/></PhotoWildcard>"
         "<VideoWildcard><Filed FILEEXT=\"*.MOV;\"/></VideoWildcard>"
         "<AudioWildcard><Filed FILEEXT=\"*.AMR;\"/></AudioWildcard></C>",
         "*.JPG;*.PNG;", "*.MOV;", "*.AMR;", true},
        {"a pattern before any group is audio", "<C><Filed FILEEXT=\"*.AUD;\"/><PhotoWildcard/></C>", nullptr, nullptr,
         "*.AUD;", true},
        {"after a group's end tag, before the next group: still that group",
         "<C><PhotoWildcard></PhotoWildcard><Filed FILEEXT=\"*.GIF;\"/><VideoWildcard/></C>", "*.GIF;", nullptr,
         nullptr, true},
        {"nesting plays no part",
         "<C><PhotoWildcard><X><Filed FILEEXT=\"*.JPG;\"><Filed FILEEXT=\"*.BMP;\"/></Filed></X></PhotoWildcard></C>",
         "*.JPG;*.BMP;", nullptr, nullptr, true},
        {"an element without FILEEXT is ignored",
         "<C><VideoWildcard><Filed/><Filed EXT=\"*.X;\"/><Filed FILEEXT=\"*.MP4;\"/></VideoWildcard></C>", nullptr,
         "*.MP4;", nullptr, true},
        {"other elements are ignored",
         "<C><Other FILEEXT=\"*.X;\"/><PhotoWildcard><Filed FILEEXT=\"*.JPG;\"/></PhotoWildcard></C>", "*.JPG;",
         nullptr, nullptr, true},
        {"patterns before a reading error stay",
         "<C><AudioWildcard><Filed FILEEXT=\"*.AMR;\"/><Filed FILEEXT=\"*.M4A;\"/></AudioWildcard><broken", nullptr,
         nullptr, "*.AMR;*.M4A;", false},
        {"an empty file", "", nullptr, nullptr, nullptr, false},
        {"no file", QByteArray(), nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LogCatcher log;
        Resources r(c.Conf, QByteArray());
        EXPECT_EQ(r.Manage->csPhotoSuffix(), c.Photo ? QString(c.Photo) : QString());
        EXPECT_EQ(r.Manage->csVideoSuffix(), c.Video ? QString(c.Video) : QString());
        EXPECT_EQ(r.Manage->csAudioSuffix(), c.Audio ? QString(c.Audio) : QString());
        // Empty lists give nothing, not an empty text.
        if (!c.Photo) {
            // The comparisons above cannot show this, since a null QString equals an empty one.
            EXPECT_TRUE(r.Manage->csPhotoSuffix().isNull());
        }
        // Parsed selects the expected message only. A file that breaks off logs a failure and
        // still leaves the patterns read up to that point in the lists.
        EXPECT_EQ(log.Count(c.Parsed ? "conf.xml文件解析成功" : "conf.xml文件解析失败"), 1);
    }
}

TEST(ScanResources, IsOperationsCompareTheUpperCasedPatternWithWholeEntries)
{
    // Only the pattern asked for is upper-cased, never the stored entry. "*.aud;" becomes "*.AUD;"
    // and matches, but the stored "*.amr;" cannot be matched by any spelling.
    Resources r("<C><AudioWildcard><Filed FILEEXT=\"*.AUD;\"/><Filed FILEEXT=\"*.amr;\"/></AudioWildcard>"
                "<PhotoWildcard><Filed FILEEXT=\"*.JPEG;\"/></PhotoWildcard></C>",
                QByteArray());
    EXPECT_TRUE(r.Manage->isAudioSuffix("*.aud;"));
    EXPECT_TRUE(r.Manage->isAudioSuffix("*.AUD;"));
    EXPECT_FALSE(r.Manage->isAudioSuffix("*.amr;"));  // the entry is lower case
    EXPECT_FALSE(r.Manage->isAudioSuffix("*.AMR;"));
    EXPECT_FALSE(r.Manage->isPhotoSuffix("*.JPE;"));
    // The semicolon is part of the entry. A plain substring search would accept "*.JPEG" inside
    // "*.JPEG;", and this check rules that out.
    EXPECT_FALSE(r.Manage->isPhotoSuffix("*.JPEG"));
    EXPECT_TRUE(r.Manage->isPhotoSuffix("*.jpeg;"));
    EXPECT_FALSE(r.Manage->isVideoSuffix("*.MOV;"));  // empty list
}

TEST(ScanResources, WeChatFilterLeavesOutNamesWithANonEmptyText)
{
    // Only a string value with some text in it puts a name in the filter. The integer 1 and the
    // true element do not count, although the string "1" does.
    Resources r(QByteArray(), Filter("<key>fmessage</key><string>1</string>"
                                     "<key>friend</key><string></string>"
                                     "<key>number</key><integer>1</integer>"
                                     "<key>flag</key><true/>"));
    EXPECT_TRUE(r.Manage->isWXChar("fmessage", "any nickname"));
    EXPECT_FALSE(r.Manage->isWXChar("friend", ""));
    EXPECT_FALSE(r.Manage->isWXChar("number", ""));
    EXPECT_FALSE(r.Manage->isWXChar("flag", ""));
    EXPECT_FALSE(r.Manage->isWXChar("someone", ""));
    // Names are compared with their case kept, unlike the media patterns.
    EXPECT_FALSE(r.Manage->isWXChar("FMESSAGE", ""));
}

TEST(ScanResources, AMissingOrDamagedOptionFileFiltersNothing)
{
    // In order: no file, an empty file, a file cut off after the key, an array where the
    // dictionary should be, and a WxFilter that is a string. Each must leave the filter empty
    // rather than fail the construction.
    const QByteArray cases[] = {
        QByteArray(), "", "<plist><dict><key>WxFilter</key>", "<plist><array/></plist>",
        "<?xml version=\"1.0\"?><plist><dict><key>WxFilter</key><string>x</string></dict></plist>"};
    for (const QByteArray& option : cases) {
        SCOPED_TRACE(option.constData());
        Resources r(QByteArray(), option);
        EXPECT_FALSE(r.Manage->isWXChar("fmessage", ""));
    }
}

TEST(ScanResources, TheAuthoredResourcesGiveTheMediaListsAndTheFilter)
{
    LogCatcher log;
    DeviceManage::Setup setup;
    // The ":/" prefix is Qt's resource system, so this test reads no file from disk and checks the
    // real lists instead of made-up ones.
    setup.ResourcesFolder = ":/";  // compiled into the program
    DeviceManage manage(std::move(setup));
    EXPECT_TRUE(log.Has("conf.xml文件解析成功"));
    for (const char* p : {"*.jpg;", "*.jpeg;", "*.png;", "*.heic;", "*.pic;", "*.pic_thum;"})
        EXPECT_TRUE(manage.isPhotoSuffix(p)) << p;
    for (const char* p : {"*.mov;", "*.mp4;"}) EXPECT_TRUE(manage.isVideoSuffix(p)) << p;
    for (const char* p : {"*.amr;", "*.aud;", "*.m4a;"}) EXPECT_TRUE(manage.isAudioSuffix(p)) << p;
    // Every entry has the form "*.<EXT>;" in upper case, so the lower-cased join serves the lists.
    for (const QString& list : {manage.csPhotoSuffix(), manage.csVideoSuffix(), manage.csAudioSuffix()}) {
        // A lower-case letter in an entry would make it unreachable for the suffix checks, which
        // upper-case only their argument.
        EXPECT_EQ(list, list.toUpper());
        // Splitting removes the semicolons, and the empty part after the last one is skipped, as
        // it would fail the "*." check.
        for (const QString& entry : list.split(';', Qt::SkipEmptyParts))
            EXPECT_TRUE(entry.startsWith("*.")) << entry.toStdString();
    }
    EXPECT_TRUE(manage.isWXChar("fmessage", ""));
    EXPECT_FALSE(manage.isWXChar("wxid_someone", ""));
}

TEST(ScanResources, AccountAvatarComesFromTheScanRunner)
{
    FakeScanRunner runner;
    // The manager gets a plain pointer to the runner, so the runner is declared first and outlives
    // it.
    Resources with(QByteArray(), QByteArray(), &runner);
    EXPECT_EQ(with.Manage->SearchWXAccountHeadImageUrl("me"), "http://avatar/me");
    // An account the runner does not know gives an empty text, the same answer as having no runner
    // at all.
    EXPECT_EQ(with.Manage->SearchWXAccountHeadImageUrl("other"), "");
    // The braces matter: with round brackets, C++ would read this line as the declaration of a
    // function named without, not as an object.
    Resources without{QByteArray(), QByteArray()};
    EXPECT_EQ(without.Manage->SearchWXAccountHeadImageUrl("me"), "");
}
