/*
 * Turns a click on a message into at most one call on the preview interface, chosen by the
 * message's kind, and returns which branch was taken, with the message's time as the preview's
 * title.
 */
#include "WxMessageClick.h"

#include <QDebug>

#include "WxChatGeometry.h"
#include "app/TimeText.h"
#include "bridge/WxRecordObjects.h"
#include "media/MediaPlayDispatch.h"
#include "media/SilkDecodeToPcm.h"

WxClickAction WxOpenMessage(const NSWXChatSMSData& m, IMediaPreviews& previews)
{
    const QString title = LocalTimeText(m.lDataTime, TimePattern::DashSeconds);
    const QString& file = m.Details().ResourcesFile;
    switch (m.eType) {
    case WXMSG_PICTURE: previews.ShowPhotoFile(file, title); return WxClickAction::Photo;
    case WXMSG_VOICE: {
        // The first bytes of the file decide, not the message's kind. Every result other than
        // SilkVoice takes the AMR path below, which hands over data instead of the path.
        const PlayKind kind = ChoosePlay(QStringLiteral("*.aud;"), ReadFileStart(file, 16), true);
        if (kind == PlayKind::SilkVoice) {
            previews.ShowAudFile(file, title);
            return WxClickAction::SilkVoice;
        }
        previews.ShowAmrData(ReadStoredVoice(file), title);
        return WxClickAction::AmrVoice;
    }
    case WXMSG_VIDEO:
    case WXMSG_SHORT_VIDEO: previews.ShowVideoFile(file, title); return WxClickAction::Video;
    case WXMSG_LINK: qInfo().noquote() << QStringLiteral("预览其他"); return WxClickAction::Logged;
    default: return WxClickAction::None;
    }
}
