/*
 * Opens the preview windows, one shared instance each for pictures, sound and video. Each opening
 * call sets the title and shows the window first, then hands over the content. OpenVoice and
 * OpenAudio look at the file's bytes to choose between the AMR route, which passes data in memory,
 * and the routes that pass a path. PreviewWindows offers the same windows through IMediaPreviews.
 */
#include "MediaPreview.h"

#include <QFile>

#include "AmrVoice.h"
#include "AudioPreView.h"
#include "MediaPlayDispatch.h"
#include "PhotoPreView.h"
#include "SilkContainer.h"
#include "SilkDecodeToPcm.h"
#include "VideoPreView.h"
#include "app/WindowPlace.h"

namespace {

void Present(QWidget* window, const QString& title)
{
    window->setWindowTitle(title);
    ShowPlaced(window);
}

QByteArray ReadVoice(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxVoiceFileSize) return QByteArray();
    return f.readAll();
}

// Holds no state of its own. Its methods must not call back into OpenVoice or OpenAudio, because
// those two call it through Windows() and would recurse.
class PreviewWindows final : public IMediaPreviews {
public:
    void ShowPhotoFile(const QString& path, const QString& title) override { MediaPreview::OpenPhoto(path, title); }
    void ShowAudFile(const QString& path, const QString& title) override
    {
        AudioPreView* w = AudioPreView::shareInstance();
        Present(w, title);
        w->ShowAudFilePreview(path);
    }
    void ShowAmrData(const QByteArray& data, const QString& title) override { MediaPreview::OpenAmrData(data, title); }
    void ShowAudioFile(const QString& path, const QString& title) override
    {
        AudioPreView* w = AudioPreView::shareInstance();
        Present(w, title);
        w->ShowAudioFilePreview(path);
    }
    void ShowVideoFile(const QString& path, const QString& title) override { MediaPreview::OpenVideo(path, title); }
};

}  // namespace

namespace MediaPreview {

void OpenPhoto(const QString& path, const QString& title)
{
    PhotoPreView* w = PhotoPreView::shareInstance();
    Present(w, title);
    w->ShowPhotoFilePreview(path);
}

void OpenVoice(const QString& path, const QString& title)
{
    // The whole file is read at once because the AMR route needs all of it. An unreadable or
    // oversized file gives no bytes, so no marker is found and OpenAmrData gets an empty array.
    const QByteArray bytes = ReadVoice(path);
    const QByteArray head = bytes.left(10);
    if (IsSilkVoice(std::string_view(head.constData(), size_t(head.size())))) {
        Windows().ShowAudFile(path, title);
    } else {
        OpenAmrData(bytes, title);
    }
}

void OpenAudio(const QString& path, const QString& title)
{
    QFile f(path);
    // The header test needs only the start, so a large music file is not loaded here; a file that
    // cannot be opened gives an empty head and goes on to ShowAudioFile.
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(16) : QByteArray();
    if (head.startsWith(QByteArray(kAmrHeader.data(), qsizetype(kAmrHeader.size())))) {
        OpenAmrData(ReadVoice(path), title);
    } else {
        Windows().ShowAudioFile(path, title);
    }
}

void OpenAmrData(const QByteArray& data, const QString& title)
{
    AudioPreView* w = AudioPreView::shareInstance();
    Present(w, title);
    w->ShowAmrFilePreview(data);
}

void OpenVideo(const QString& path, const QString& title)
{
    VideoPreView* w = VideoPreView::shareInstance();
    Present(w, title);
    w->ShowVideoFilePreView(path);
}

void CloseAll()
{
    PhotoPreView::shareInstance()->hide();
    // A picture only needs hiding, while video and sound go through their windows' own close
    // handling, which has playback to end.
    VideoPreView::shareInstance()->CloesButtonEvent();
    AudioPreView::shareInstance()->CloesButtonEvent();
}

IMediaPreviews& Windows()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static PreviewWindows windows;
    return windows;
}

}  // namespace MediaPreview
