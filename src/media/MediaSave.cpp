/*
 * Copies chosen media files into one folder under the root and, when asked, turns voice messages
 * into MP3 or AMR files on the way. A single SaveTarget does the folder, naming and copying work
 * for the whole run and gathers its results. What the MP3 path writes or fails outside that target
 * goes into a second result, and the two are joined at the end. A file that fails is recorded and
 * the loop goes on with the next.
 */
#include "MediaSave.h"

#include <QFile>
#include <QFileInfo>

#include <string>

#include "AmrVoice.h"
#include "AudPlay.h"
#include "SilkContainer.h"
#include "SilkDecodeToPcm.h"

namespace {

// The name without its last suffix ("000001.aud" -> "000001").
QString BaseName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 does not start a suffix: ".aud" stays whole instead of leaving an empty
    // name.
    return dot > 0 ? name.left(dot) : name;
}

QString MissingSource(const NSFileData& f)
{
    // StoredPath gave an empty text, so folder and stored name are joined here to give the failure
    // entry something to show.
    return f.BackUpPath + (f.BackUpPath.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + f.SHA1;
}

void SaveVoice(SaveTarget& target, SalvaneSaveResult& extra, const QString& dir, const NSFileData& f,
               const QString& source)
{
    // A file too large for a voice message is no voice the converter takes: it is kept as stored.
    if (QFileInfo(source).size() > kMaxVoiceFileSize) {
        target.CopyFile(source, dir, f.FileName);
        return;
    }
    std::string bytes;
    VoiceDecodeInfo info;
    if (!ReadVoiceFile(QFile::encodeName(source).constData(), &bytes, &info) || bytes.empty()) {
        target.Fail(source, info.Detail.empty() ? QStringLiteral("the voice message is empty or cannot be read")
                                                : QString::fromStdString(info.Detail));
        return;
    }
    // Only "*.aud;" and "*.AUD;" reach this point, so one comparison settles the case of the new
    // suffix.
    const bool upper = f.Suffix == QLatin1String("*.AUD;");
    const QString base = BaseName(f.FileName);
    if (IsSilkVoice(std::string_view(bytes).substr(0, 10))) {
        // The MP3 file takes a new name: an empty file keeps the name while the converter writes
        // its temporary file, which then takes the place of the empty one.
        QFile reserved;
        if (!target.OpenNewFile(reserved, dir, base, upper ? QStringLiteral(".MP3") : QStringLiteral(".mp3"))) return;
        const QString mp3 = reserved.fileName();
        // Closed before the conversion, as some platforms refuse to replace a file that is still
        // open.
        reserved.close();
        VoiceDecodeInfo why;
        if (AudPlay::shareInstance()->SaveMP3(source, mp3, &why)) {
            // The converter wrote this file, not the target, so it is listed by hand.
            extra.FilesWritten.append(mp3);
            return;
        }
        // Without this the empty placeholder would stay beside the copied voice.
        QFile::remove(mp3);
        extra.Fail(mp3, QStringLiteral("the voice message could not be converted to MP3 (%1); the stored voice was "
                                       "copied as it is")
                            .arg(QString::fromStdString(why.Detail)));
        target.CopyFile(source, dir, f.FileName);
        return;
    }
    const std::string amr = AmrWithHeader(bytes);
    QFile out;
    if (!target.OpenNewFile(out, dir, base, upper ? QStringLiteral(".AMR") : QStringLiteral(".amr"))) return;
    // fromRawData borrows the bytes without copying them, so amr must stay alive and unchanged
    // until the write is done.
    target.Write(out, QByteArray::fromRawData(amr.data(), qsizetype(amr.size())));
    target.Finish(out);
}

}  // namespace

SalvaneSaveResult SaveMediaFiles(const QString& root, const QString& folderName, const QList<NSFileData>& files,
                                 bool convertVoice)
{
    if (files.isEmpty()) return {};
    SaveTarget target(root);
    SalvaneSaveResult extra;
    const QString dir = target.UseFolder(target.Root(), folderName);
    // With no folder path no file is tried; the result then holds just what the target recorded.
    if (!dir.isEmpty()) {
        for (const NSFileData& f : files) {
            const QString source = f.StoredPath();
            if (source.isEmpty()) {
                target.Fail(MissingSource(f), QStringLiteral("the backup does not hold the stored file"));
                continue;
            }
            if (convertVoice && IsWeChatVoiceSuffix(f.Suffix)) {
                SaveVoice(target, extra, dir, f, source);
            } else {
                target.CopyFile(source, dir, f.FileName);
            }
        }
    }
    SalvaneSaveResult result = target.TakeResult();
    result.Add(extra);
    return result;
}
