// The preview windows over real files made in the test run: a tiny MP4 made by ffmpeg opens in
// the video player, reports its length and delivers frames offscreen; the video window takes the
// video's size; a file without a video track and a damaged file say so; the photo window shows a
// picture or says it cannot; and the backup folder is unchanged after every preview.

#include <QBuffer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "NSLanguageText.h"
#include "PhotoPreView.h"
#include "QtWait.h"
#include "VideoPreView.h"
#include "VoiceTestSupport.h"
#include "XSMediaPlayer.h"

namespace {

using mediatest::StoredFiles;

using mediatest::SoundOnly;
using mediatest::Video;

class VideoTest : public ::testing::Test {
protected:
    StoredFiles Backup;
};

TEST_F(VideoTest, ATinyMp4OpensReportsItsLengthAndDeliversFramesOffscreen)
{
    const QByteArray mp4 = Video(320, 240, 1.0);
    ASSERT_FALSE(mp4.isEmpty());
    const NSDeletedFile d = Backup.Add("000001.mp4", mp4);  // stored without its extension
    const auto before = voicetest::TreeSnapshot(Backup.Folder());

    XSMediaPlayer view;
    view.resize(320, 270);
    int frames = 0;
    QSize frameSize;
    QObject::connect(view.VideoSink(), &QVideoSink::videoFrameChanged, [&](const QVideoFrame& f) {
        if (f.isValid()) {
            ++frames;
            frameSize = f.size();
        }
    });
    QSignalSpy sized(&view, &XSMediaPlayer::VideoSizeKnown);
    EXPECT_EQ(view.TimeText(), "00:00/00:00");
    view.setVideoFile(Backup.PathOf(d));
    ASSERT_TRUE(WaitUntil([&] { return view.Loaded() && frames > 0; }, 15000));
    EXPECT_NEAR(double(view.Player()->duration()), 1000.0, 100.0);
    EXPECT_EQ(frameSize, QSize(320, 240));
    ASSERT_TRUE(WaitUntil([&] { return sized.count() == 1; }));
    EXPECT_EQ(view.VideoSize(), QSize(320, 240));
    EXPECT_EQ(view.TimeText(), "00:00/00:01");
    EXPECT_EQ(view.playState(), XSMediaPlayer::AtStart);  // never plays by itself
    EXPECT_TRUE(view.PlayButton()->isEnabled());

    // Play to the end: back at the start, ready to play again.
    view.PlayButtonEvent();
    EXPECT_EQ(view.playState(), XSMediaPlayer::Playing);
    ASSERT_TRUE(WaitUntil([&] { return view.playState() == XSMediaPlayer::AtStart; }, 15000));
    EXPECT_EQ(view.PositionSlider()->value(), 0);
    view.del();
    view.del();  // harmless twice
    EXPECT_EQ(voicetest::TreeSnapshot(Backup.Folder()), before);
}

TEST_F(VideoTest, TheVideoWindowTakesTheVideosSizeOrSaysWhyItCannot)
{
    struct Case {
        const char* Name;
        QByteArray Bytes;
        QSize Window;
        const char* Text;  // "" or the Title key
    };
    const std::vector<Case> cases = {
        {"wide video", Video(1280, 720, 0.4), {640, 360}, ""},
        {"tall video", Video(240, 320, 0.4), {240, 320}, ""},
        {"sound only", SoundOnly(), {480, 270}, "NotPreviewFile"},
        {"damaged",
         QByteArray("\x00\x00\x00\x18"
                    "ftypmp42garbage garbage garbage",
                    36),
         {480, 270},
         "VideoPlayFailed"},
    };
    VideoPreView window;
    for (const Case& c : cases) {
        ASSERT_FALSE(c.Bytes.isEmpty()) << c.Name;
        const NSDeletedFile d = Backup.Add("000001.mp4", c.Bytes);
        const auto before = voicetest::TreeSnapshot(Backup.Folder());
        window.show();
        window.ShowVideoFilePreView(Backup.PathOf(d));
        EXPECT_EQ(window.size(), QSize(480, 270)) << c.Name;  // until the video is known
        const QString text = QString(c.Text).isEmpty() ? QString() : NSLanguageText::TitleText(c.Text);
        if (text.isEmpty()) {
            ASSERT_TRUE(WaitUntil([&] { return window.size() == c.Window; }, 15000)) << c.Name;
            EXPECT_FALSE(window.Loading()) << c.Name;
        } else {
            ASSERT_TRUE(
                WaitUntil([&] { return window.LoadingTextShown() == text; }, XSMediaPlayer::kLoadTimeoutMs + 10000))
                << c.Name;
            EXPECT_EQ(window.size(), c.Window) << c.Name;
        }
        window.CloesButtonEvent();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(voicetest::TreeSnapshot(Backup.Folder()), before) << c.Name;
    }
}

TEST_F(VideoTest, ThePhotoWindowShowsThePictureOrSaysItCannot)
{
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const NSDeletedFile good = Backup.Add("000001.png", png);
    const NSDeletedFile bad = Backup.Add("000002.jpg", "not a picture");
    const auto before = voicetest::TreeSnapshot(Backup.Folder());
    PhotoPreView window;
    window.ShowPhotoFilePreview(Backup.PathOf(good));
    ASSERT_TRUE(WaitUntil([&] { return !window.Busy(); }));
    EXPECT_EQ(window.Picture().size(), QSize(300, 200));
    EXPECT_EQ(window.Text(), QString());
    window.ShowPhotoFilePreview(Backup.PathOf(bad));
    ASSERT_TRUE(WaitUntil([&] { return !window.Busy(); }));
    EXPECT_TRUE(window.Picture().isNull());
    EXPECT_EQ(window.Text(), NSLanguageText::TitleText("NotResources"));
    window.ShowPhotoFilePreview(Backup.Folder() + "missing");
    ASSERT_TRUE(WaitUntil([&] { return !window.Busy(); }));
    EXPECT_EQ(window.Text(), NSLanguageText::TitleText("NotResources"));
    EXPECT_EQ(voicetest::TreeSnapshot(Backup.Folder()), before);
}

}  // namespace
