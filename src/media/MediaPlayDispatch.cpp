/*
 * Decides which preview a media item opens and opens it. PlayButtonEvent reads the first 16 bytes,
 * ChoosePlay classifies them together with the suffix without touching the disk, and the switch
 * makes one call on the previews. AMR sound travels as bytes in memory, everything else as a path.
 */
#include "MediaPlayDispatch.h"

#include <QFile>

#include "AmrVoice.h"
#include "SilkContainer.h"
#include "SilkDecodeToPcm.h"
#include "device/DeviceManage.h"

QByteArray ReadFileStart(const QString& path, qint64 n)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

QByteArray ReadStoredVoice(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxVoiceFileSize) return QByteArray();
    return f.readAll();
}

PlayKind ChoosePlay(const QString& suffix, const QByteArray& firstBytes, bool isAudio)
{
    // The suffix alone rules here: AMR bytes under a suffix that is not audio still go to the
    // video preview.
    if (!isAudio) return PlayKind::Video;
    if (IsWeChatVoiceSuffix(suffix)) {
        // The marker has nine characters, so ten bytes leave room for one byte before it. The view
        // does not own its text, so `head` must stay alive during the call. Empty input has no
        // marker and gives AmrVoice.
        const QByteArray head = firstBytes.left(10);
        return IsSilkVoice(std::string_view(head.constData(), size_t(head.size()))) ? PlayKind::SilkVoice
                                                                                    : PlayKind::AmrVoice;
    }
    if (firstBytes.startsWith(QByteArray(kAmrHeader.data(), qsizetype(kAmrHeader.size())))) return PlayKind::AmrAudio;
    return PlayKind::OtherAudio;
}

AudioPatternTest DefaultAudioPatternTest()
{
    return [](const QString& suffix) { return DeviceManage::shareInstance()->isAudioSuffix(suffix); };
}

PlayKind PlayButtonEvent(const NSFileData& file, IMediaPreviews& previews, const AudioPatternTest& isAudio)
{
    const QString path = file.StoredPath();
    // Without a stored path the location in the backup is passed on instead, and the choice below
    // rests on the suffix alone.
    const QString shown = path.isEmpty() ? file.BackUpPath + file.SHA1 : path;
    // Sixteen bytes cover both the ten of the SILK test and the AMR header. An empty isAudio
    // counts as not audio, since calling an empty std::function would throw.
    const PlayKind kind = ChoosePlay(file.Suffix, path.isEmpty() ? QByteArray() : ReadFileStart(path, 16),
                                     isAudio && isAudio(file.Suffix));
    switch (kind) {
    case PlayKind::SilkVoice: previews.ShowAudFile(shown, file.FileName); break;
    case PlayKind::AmrVoice:
    case PlayKind::AmrAudio:
        // An unreadable or oversized file arrives as an empty array, and the preview is still
        // opened.
        previews.ShowAmrData(path.isEmpty() ? QByteArray() : ReadStoredVoice(path), file.FileName);
        break;
    case PlayKind::OtherAudio: previews.ShowAudioFile(shown, file.FileName); break;
    case PlayKind::Video: previews.ShowVideoFile(shown, file.FileName); break;
    }
    return kind;
}

void SelectPhotoEvent(const NSFileData& file, IMediaPreviews& previews)
{
    const QString path = file.StoredPath();
    previews.ShowPhotoFile(path.isEmpty() ? file.BackUpPath + file.SHA1 : path, file.FileName);
}
