#pragma once
// What a media item's play button (or a click on a picture) opens, decided from the file's
// pattern and its first bytes; the stored file is read in place and nothing is written anywhere:
//
//   file                                        opens                         with
//   picture item                                photo preview                 the stored path
//   audio, WeChat voice ("*.aud;"), SILK marker audio preview (decoded voice) the stored path
//   audio, WeChat voice, no SILK marker         audio preview (decoded voice) the stored bytes (AMR
//                                                                              without its header)
//   other audio beginning "#!AMR\n"             audio preview (decoded voice) the stored bytes
//   other audio                                 audio preview (media player)  the stored path
//   anything else                               video preview                 the stored path
//
// "Audio" is a pattern the file-type list calls audio (DeviceManage::isAudioSuffix); the SILK
// marker is "#!SILK_V3" within the first ten bytes read as text up to the first zero byte.

#include <QByteArray>
#include <QString>

#include <functional>

#include "NSFileData.h"

// The preview windows as the items use them (MediaPreview.h in the application; fakes in tests).
class IMediaPreviews {
public:
    virtual ~IMediaPreviews() = default;
    virtual void ShowPhotoFile(const QString& path, const QString& title) = 0;
    // A SILK voice file.
    virtual void ShowAudFile(const QString& path, const QString& title) = 0;
    // AMR audio in memory, with or without its header.
    virtual void ShowAmrData(const QByteArray& data, const QString& title) = 0;
    // Any other audio file.
    virtual void ShowAudioFile(const QString& path, const QString& title) = 0;
    virtual void ShowVideoFile(const QString& path, const QString& title) = 0;
};

enum class PlayKind { SilkVoice, AmrVoice, AmrAudio, OtherAudio, Video };

// The first `n` bytes of a stored file (fewer when it is shorter; none when it cannot be read).
QByteArray ReadFileStart(const QString& path, qint64 n);
// A whole stored voice file; none when it cannot be read or is larger than any voice message.
QByteArray ReadStoredVoice(const QString& path);

// The choice for a file's pattern and first bytes (at least ten, when the file has them).
PlayKind ChoosePlay(const QString& suffix, const QByteArray& firstBytes, bool isAudio);

// Whether a pattern is audio: the file-type list of the application.
using AudioPatternTest = std::function<bool(const QString& suffix)>;
AudioPatternTest DefaultAudioPatternTest();

// The play button of a video or voice item: reads what the choice needs and opens the preview.
// A file the backup does not hold opens the preview all the same, which then says it cannot be
// played. Returns the choice.
PlayKind PlayButtonEvent(const NSFileData& file, IMediaPreviews& previews, const AudioPatternTest& isAudio);

// A click on a picture item.
void SelectPhotoEvent(const NSFileData& file, IMediaPreviews& previews);
