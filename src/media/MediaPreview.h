#pragma once
// The preview windows, as the rest of the application opens them: a picture, a voice message, other
// audio or a video found in the backup, looked at or listened to without saving it.
//
//   MediaPreview::OpenPhoto(path, fileName);   // PhotoPreView: the picture (HEIC too) or "NotResources"
//   MediaPreview::OpenVoice(path, fileName);   // AudioPreView: a WeChat voice message, SILK or AMR
//                                              //   stored without its header (told by its bytes)
//   MediaPreview::OpenAudio(path, fileName);   // AudioPreView: any other audio (AMR, M4A, MP3, ...)
//   MediaPreview::OpenVideo(path, fileName);   // VideoPreView: the video, ready to play
//
// `path` is the file on disk (for a backup's file its stored path); it is read in place and never
// changed, and nothing is written beside it. The only work files are the decoded voice of the audio
// preview, in the application's temp folder: replaced when another voice opens, removed when the
// window closes and when the program ends. Opening a preview brings its window up and replaces what
// it showed. A file that cannot be shown or played says so in the window.
//
// Main thread. The windows are made on first use and live until the program ends (CloseAll then
// ends every preview).

#include <QByteArray>
#include <QString>

class IMediaPreviews;

namespace MediaPreview {

void OpenPhoto(const QString& path, const QString& title);
void OpenVoice(const QString& path, const QString& title);
void OpenAudio(const QString& path, const QString& title);
void OpenVideo(const QString& path, const QString& title);
// AMR audio in memory (with or without its header).
void OpenAmrData(const QByteArray& data, const QString& title);

// Closes every preview window: sounds and videos stop, work files are removed. Harmless when
// nothing is open.
void CloseAll();

// The preview windows as the media items use them (MediaPlayDispatch.h).
IMediaPreviews& Windows();

}  // namespace MediaPreview
