// The rules of the previews: time texts, the video window's size, the thumbnail size, the play
// dispatch of the media items (with fake previews), and the audio preview's states (with fake
// outputs and a fake clock).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "AudioPreviewLogic.h"
#include "MediaImage.h"
#include "MediaPlayDispatch.h"
#include "MediaPreviewRules.h"
#include "MediaFixtures.h"
#include "NSLanguageText.h"
#include "VoiceTestSupport.h"

namespace {

using mediatest::StoredFiles;

TEST(PreviewRules, TimeTexts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double Seconds;
        const char* Audio;
        const char* Video;
    };
    // Fractions are cut off, not rounded: 12.9 gives 12. The audio text has hours from the start,
    // the video text from 3600 s on: 3725 is 1 h, 2 min and 5 s. Hours run on past 24. Negative,
    // NaN and infinite times read as zero.
    const Case cases[] = {
        {0, "00:00:00", "00:00"},       {5.04, "00:00:05", "00:05"},     {12.9, "00:00:12", "00:12"},
        {75, "00:01:15", "01:15"},      {3599, "00:59:59", "59:59"},     {3600, "01:00:00", "01:00:00"},
        {3725, "01:02:05", "01:02:05"}, {90000, "25:00:00", "25:00:00"}, {360000, "100:00:00", "100:00:00"},
        {-3, "00:00:00", "00:00"},      {nan, "00:00:00", "00:00"},      {inf, "00:00:00", "00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioTimeText(c.Seconds), c.Audio) << c.Seconds;
        EXPECT_EQ(VideoTimeText(c.Seconds), c.Video) << c.Seconds;
    }
}

TEST(PreviewRules, VideoWindowSizes)
{
    struct Case {
        QSize Natural;
        QSize Available;
        QSize Window;
    };
    // In these rows a picture with a side over 1080 is halved, with the fraction dropped: 1081
    // gives 540. The result is then fitted into the available area, where an empty area sets no
    // limit: 1080 x 1920 becomes 540 x 960, and a height of 800 scales that by 5/6 to 450 x 800.
    // Without a natural size the window is 480 x 270.
    const Case cases[] = {
        {{1920, 1080}, {}, {960, 540}},
        {{1080, 1920}, {}, {540, 960}},
        {{1080, 720}, {}, {1080, 720}},
        {{1081, 720}, {}, {540, 360}},
        {{320, 240}, {}, {320, 240}},
        {{}, {}, {480, 270}},
        {{0, 0}, {}, {480, 270}},
        {{3840, 2160}, {1600, 900}, {1600, 900}},
        {{1080, 1920}, {1000, 800}, {450, 800}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VideoWindowSize(c.Natural, c.Available), c.Window) << c.Natural.width() << "x" << c.Natural.height();
    }
}

TEST(PreviewRules, ThumbnailSizesFitTheBoxKeepingProportions)
{
    struct Case {
        QSize Picture;
        QSize Thumbnail;
    };
    // The box is 109 x 124, and small pictures are enlarged to it. Sides are rounded: 3024 x 109 /
    // 4032 is 81.75 and gives 82. A very thin picture keeps a side of at least 1, and one without
    // an area gives an empty size.
    const Case cases[] = {
        {{218, 124}, {109, 62}},   {{100, 200}, {62, 124}}, {{50, 50}, {109, 109}}, {{109, 124}, {109, 124}},
        {{4032, 3024}, {109, 82}}, {{1, 5000}, {1, 124}},   {{0, 10}, {}},          {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailSize(c.Picture), c.Thumbnail) << c.Picture.width() << "x" << c.Picture.height();
}

TEST(PlayDispatch, EachFileOpensItsPreviewWithoutWritingAnything)
{
    StoredFiles backup;
    // The length is given because the text holds a zero byte, at which a plain string would end.
    const QByteArray silk("#!SILK_V3\x0a\x00rest", 16);
    struct Case {
        const char* Name;
        QByteArray Bytes;
        bool Audio;
        PlayKind Kind;
        const char* Call;  // "silk", "amr", "audio", "video"
    };
    // For an .aud file the content decides: the SILK marker may stand at the start or after one
    // other byte, and anything else goes to the AMR preview. The last row has the same SILK bytes
    // but is not audio, which shows that the audio test comes before the look at the content.
    const std::vector<Case> cases = {
        {"000001.aud", silk, true, PlayKind::SilkVoice, "silk"},
        {"000002.aud", QByteArray("\x02") + silk, true, PlayKind::SilkVoice, "silk"},
        {"000003.AUD", silk, true, PlayKind::SilkVoice, "silk"},
        {"000004.aud", QByteArray("ab") + silk, true, PlayKind::AmrVoice, "amr"},       // marker ends after byte 10
        {"000005.aud", QByteArray("\x00", 1) + silk, true, PlayKind::AmrVoice, "amr"},  // a zero byte before it
        {"000006.aud", QByteArray("\x3c\x48\xf5"), true, PlayKind::AmrVoice, "amr"},
        {"000007.amr", QByteArray("#!AMR\n\x3c\x48"), true, PlayKind::AmrAudio, "amr"},
        {"000008.mp3", QByteArray("ID3\x03rest"), true, PlayKind::OtherAudio, "audio"},
        {"000009.mov",
         QByteArray("\x00\x00\x00\x14"
                    "ftypqt  ",
                    12),
         false, PlayKind::Video, "video"},
        {"000010.aud", silk, false, PlayKind::Video, "video"},  // not audio by the file-type list
    };
    const QStringList audio = {"*.AUD;", "*.AMR;", "*.MP3;"};
    // Compared in upper case, so the suffixes of .aud and .AUD files both match.
    const AudioPatternTest isAudio = [&](const QString& s) { return audio.contains(s.toUpper()); };
    std::vector<NSFileData> files;
    for (const Case& c : cases) files.push_back(NSFileData::From(backup.Add(c.Name, c.Bytes)));
    // Taken after the files are stored and before the first is opened, so a work file left beside
    // them by a preview would show up below.
    const auto before = voicetest::TreeSnapshot(backup.Folder());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const NSFileData& f = files[i];
        mediatest::RecordingPreviews previews;
        // The row's flag can overrule the list: .aud is in it, yet the last row must count as not
        // audio.
        EXPECT_EQ(PlayButtonEvent(f, previews, [&](const QString& s) { return c.Audio && isAudio(s); }), c.Kind)
            << c.Name;
        // Entry 0 is read next, so an empty list must stop the test here.
        ASSERT_EQ(previews.Calls.size(), 1) << c.Name;
        EXPECT_EQ(previews.Calls[0], QString::fromLatin1(c.Call) + " " + f.FileName);
        // The AMR preview is handed the file's bytes, recorded as hex, unchanged and without an
        // added header. The others get the stored path.
        EXPECT_EQ(previews.Args[0],
                  QString::fromLatin1(c.Call) == "amr" ? QString::fromLatin1(c.Bytes.toHex()) : f.StoredPath())
            << c.Name;
    }
    EXPECT_EQ(voicetest::TreeSnapshot(backup.Folder()), before);
    // A picture opens the photo preview.
    mediatest::RecordingPreviews previews;
    const NSDeletedFile picture = backup.Add("000011.jpg", "jpeg");
    SelectPhotoEvent(NSFileData::From(picture), previews);
    EXPECT_EQ(previews.Calls, QStringList{"photo 000011.jpg"});
    EXPECT_EQ(previews.Args, QStringList{backup.PathOf(picture)});
}

// Stands in for the voice player: a path or data that begins with or holds "bad" fails to decode,
// which is told by an empty path.
struct FakeVoice : IVoiceOutput {
    double Length = 0;
    bool PlayOk = true;
    // One counter for both kinds, raised on success only, so the numbers in the work files' names
    // follow the order of decoding.
    int Decodes = 0;
    QStringList Played, Discarded;
    int Stops = 0;
    QString DecodeSilk(const QString& path) override
    {
        return path.contains("bad") ? QString() : QStringLiteral("/tmp/voice%1.pcm").arg(++Decodes);
    }
    QString DecodeAmr(const QByteArray& data) override
    {
        return data.startsWith("bad") ? QString() : QStringLiteral("/tmp/amr%1.pcm").arg(++Decodes);
    }
    double DecodedLength() const override { return Length; }
    bool Play(const QString& pcm) override
    {
        Played << pcm;
        return PlayOk;
    }
    void Stop() override { ++Stops; }
    void Discard(const QString& pcm) override { Discarded << pcm; }
};

struct FakeFile : IAudioFileOutput {
    // One list for all the logged calls, so their order is checked as well as their number. Volume
    // and position are left out of it.
    QStringList Calls;
    // Set by the test; playing does not move it.
    double At = 0;
    double Vol = 1;
    void Open(const QString& path) override { Calls << "open " + path; }
    void Play() override { Calls << "play"; }
    void Pause() override { Calls << "pause"; }
    void Stop() override { Calls << "stop"; }
    void SetPosition(double s) override { Calls << QStringLiteral("seek %1").arg(s); }
    double Position() const override { return At; }
    void SetVolume(double v) override { Vol = v; }
    double Volume() const override { return Vol; }
    void Close() override { Calls << "close"; }
};

TEST(AudioPreviewStates, StepByStep)
{
    FakeVoice voice;
    FakeFile file;
    double now = 100;
    // The clock is read through a reference, so adding to now lets time pass without waiting.
    AudioPreviewLogic logic(voice, file, [&] { return now; });
    using Mode = AudioPreviewLogic::Mode;
    struct Step {
        const char* What;
        std::function<void()> Do;
        Mode M;
        // Compared with isPlay(), which is true while nothing plays, that is, when the button
        // would start the sound.
        bool Ready;
        bool Enabled;
        const char* Begin;
        const char* End;
        bool Timer;
        bool Failed;
    };
    // One run through the whole life of the window. The rows share the logic, both fakes and the
    // clock, so their order matters.
    const std::vector<Step> steps = {
        {"a SILK voice of 5.04 s",
         [&] {
             // Must be set before the voice is shown, as the end text of this same step comes from
             // it.
             voice.Length = 5.04;
             logic.ShowAudFilePreview("good.aud");
         },
         Mode::Voice, true, true, "00:00:00", "00:00:05", false, false},
        {"play", [&] { logic.playEvent(); }, Mode::Voice, false, true, "00:00:00", "00:00:05", true, false},
        {"2 s later",
         [&] {
             now += 2;
             logic.Tick();
         },
         Mode::Voice, false, true, "00:00:02", "00:00:05", true, false},
        {"at 4.9 s still playing",
         [&] {
             // The clock now stands 4.9 s after the start; the text cuts that to 4.
             now += 2.9;
             logic.Tick();
         },
         Mode::Voice, false, true, "00:00:04", "00:00:05", true, false},
        {"at 5.0 s it ends",
         [&] {
             // At 5.0 s of 5.04 the voice already counts as ended, so the end does not wait for a
             // tick at or past the exact length. The begin text goes back to zero and the timer
             // stops.
             now += 0.1;
             logic.Tick();
         },
         Mode::Voice, true, true, "00:00:00", "00:00:05", false, false},
        {"play again, then the button stops it (no pause)",
         [&] {
             logic.playEvent();
             now += 1;
             logic.Tick();
             // A second press during a voice ends it and returns to zero, where a file would keep
             // its place.
             logic.playEvent();
         },
         Mode::Voice, true, true, "00:00:00", "00:00:05", false, false},
        {"an other sound while one plays: the first stops",
         [&] {
             logic.playEvent();
             voice.Length = 3;
             // Opening a sound needs no stop by the caller: the playing one is ended, and the
             // times shown are those of the new one.
             logic.ShowAmrFilePreview("\x3c\x48");
         },
         Mode::Voice, true, true, "00:00:00", "00:00:03", false, false},
        {"a voice that does not decode", [&] { logic.ShowAudFilePreview("bad.aud"); }, Mode::Voice, true, false,
         "00:00:00", "00:00:00", false, true},
        {"play stays off", [&] { logic.playEvent(); }, Mode::Voice, true, false, "00:00:00", "00:00:00", false, true},
        {"an M4A file loading", [&] { logic.ShowAudioFilePreview("song.m4a"); }, Mode::File, true, false, "00:00:00",
         "00:00:00", false, false},
        {"loaded, 12.9 s", [&] { logic.FileLoaded(12.9); }, Mode::File, true, true, "00:00:00", "00:00:12", false,
         false},
        {"play, 3 s in",
         [&] {
             logic.playEvent();
             // For a file the time comes from the player's position, not from the clock, which
             // stands still in this step.
             file.At = 3.2;
             logic.Tick();
         },
         Mode::File, false, true, "00:00:03", "00:00:12", true, false},
        {"pause keeps the place", [&] { logic.playEvent(); }, Mode::File, true, true, "00:00:03", "00:00:12", false,
         false},
        {"seek to 7.5", [&] { logic.videoSlierChangeValue(7.5); }, Mode::File, true, true, "00:00:07", "00:00:12",
         false, false},
        {"play to the end",
         [&] {
             logic.playEvent();
             // After its end the file stays loaded: the button is ready again, and the length
             // remains.
             logic.FileEnded();
         },
         Mode::File, true, true, "00:00:00", "00:00:12", false, false},
        {"a decoded voice right after: the voice plays, not the file",
         [&] {
             voice.Length = 2;
             // The file had been loaded and ready, so this checks that the button now drives the
             // voice and leaves the file's player alone.
             logic.ShowAudFilePreview("next.aud");
             logic.playEvent();
         },
         Mode::Voice, false, true, "00:00:00", "00:00:02", true, false},
        {"the voice player reports its end", [&] { logic.VoiceFinished(); }, Mode::Voice, true, true, "00:00:00",
         "00:00:02", false, false},
        {"a file that fails to load",
         [&] {
             logic.ShowAudioFilePreview("broken.m4a");
             // The failure comes after the opening, so it must turn the button off and show the
             // text by itself.
             logic.FileFailed();
         },
         Mode::File, true, false, "00:00:00", "00:00:00", false, true},
        {"close", [&] { logic.Close(); }, Mode::None, true, false, "00:00:00", "00:00:00", false, false},
        {"close again is harmless", [&] { logic.Close(); }, Mode::None, true, false, "00:00:00", "00:00:00", false,
         false},
    };
    for (const Step& s : steps) {
        s.Do();
        EXPECT_EQ(logic.CurrentMode(), s.M) << s.What;
        EXPECT_EQ(logic.isPlay(), s.Ready) << s.What;
        EXPECT_EQ(logic.PlayEnabled(), s.Enabled) << s.What;
        EXPECT_EQ(logic.BeginText(), s.Begin) << s.What;
        EXPECT_EQ(logic.EndText(), s.End) << s.What;
        EXPECT_EQ(logic.TimerActive(), s.Timer) << s.What;
        EXPECT_EQ(logic.FailureText(), s.Failed ? NSLanguageText::TitleText("AudioPlayFailed") : QString()) << s.What;
    }
    // Every decoded voice's work file was removed when the next sound opened or the window closed.
    QStringList made;
    // Three sounds decoded: good.aud, the AMR data and next.aud, so number 2 is the AMR one.
    // bad.aud made no file and must not be in the list.
    for (int i = 1; i <= voice.Decodes; ++i)
        made << QStringLiteral("/tmp/%1%2.pcm").arg(i == 2 ? "amr" : "voice").arg(i);
    EXPECT_EQ(voice.Discarded, made);
    // The first voice was started three times: at first, again after its end, and before the AMR
    // sound replaced it. The press after the failed decoding added nothing.
    EXPECT_EQ(voice.Played, (QStringList{"/tmp/voice1.pcm", "/tmp/voice1.pcm", "/tmp/voice1.pcm", "/tmp/voice3.pcm"}));
    // The file's player gets no play or stop while a voice is in use, and closing the window twice
    // adds no second close.
    EXPECT_EQ(file.Calls, (QStringList{"open song.m4a", "play", "pause", "seek 7.5", "play", "stop", "close",
                                       "open broken.m4a", "stop", "close"}));
}

}  // namespace
