#pragma once
// Media files made in the test run: pictures (JPEG, PNG), HEIC pictures made by heif-enc
// (libheif-examples), and videos and sound made by ffmpeg. A tool that fails fails the test.

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "MediaPlayDispatch.h"
#include "MediaTestSupport.h"

namespace mediatest {

// A picture of w x h: blue with a yellow top-left quarter.
inline QImage TestPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(30, 120, 200));
    p.fillRect(QRect(0, 0, w / 2, h / 2), QColor(240, 200, 40));
    return image;
}

// Runs a tool that writes `out`; the bytes written, or "" with a test failure.
inline QByteArray MadeBy(const QString& tool, const QStringList& args, const QString& out)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return QByteArray();
    }
    return ReadFile(out);
}

// An HEIC file of the picture, with a thumbnail of 160 pixels when asked.
inline QByteArray Heic(const QImage& image, bool withThumbnail)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("in.png");
    const QString heic = dir.filePath("out.heic");
    image.save(png);
    QStringList args;
    if (withThumbnail)
        args << "-t"
             << "160";
    return MadeBy("heif-enc", args << png << "-o" << heic, heic);
}

// Runs ffmpeg with the arguments and an MP4 file to write.
inline QByteArray Ffmpeg(const QStringList& args)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("made.mp4");
    return MadeBy("ffmpeg", QStringList{"-y", "-loglevel", "error"} + args + QStringList{out}, out);
}

// H.264 video of the size, `seconds` long at 25 frames a second.
inline QByteArray Video(int w, int h, double seconds)
{
    return Ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1x%2:rate=25").arg(w).arg(h), "-t",
                   QString::number(seconds), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
}

// AAC sound only (a tone of a second), in an MP4 container.
inline QByteArray SoundOnly() { return Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"}); }

// Records what is opened: Calls "photo 000001.jpg" (kind and title; kinds photo, silk, amr, audio,
// video), Args the path, or the AMR data in hexadecimal.
struct RecordingPreviews : IMediaPreviews {
    QStringList Calls, Args;
    void ShowPhotoFile(const QString& path, const QString& title) override { Add("photo", title, path); }
    void ShowAudFile(const QString& path, const QString& title) override { Add("silk", title, path); }
    void ShowAmrData(const QByteArray& data, const QString& title) override
    {
        Add("amr", title, QString::fromLatin1(data.toHex()));
    }
    void ShowAudioFile(const QString& path, const QString& title) override { Add("audio", title, path); }
    void ShowVideoFile(const QString& path, const QString& title) override { Add("video", title, path); }

private:
    void Add(const char* kind, const QString& title, const QString& arg)
    {
        Calls << QString::fromLatin1(kind) + QLatin1Char(' ') + title;
        Args << arg;
    }
};

}  // namespace mediatest
