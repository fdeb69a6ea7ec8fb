#pragma once
// What a click on a message's content opens:
//
//   picture (3)       the photo preview with the full picture (ResourcesFile)
//   voice (34)        the voice preview: a SILK voice file by its path, any other voice file as AMR
//                     (its bytes, to which the preview adds the AMR header when it lacks one)
//   video (43, 62)    the video preview, playing the stored file in place
//   link and others   nothing but the log line "预览其他"
//
// Stored files are only read; nothing is written beside them or anywhere in the backup. A file the
// backup does not hold opens the preview all the same, which then says it cannot show it.

#include <QString>

struct NSWXChatSMSData;
class IMediaPreviews;

enum class WxClickAction { None, Photo, SilkVoice, AmrVoice, Video, Logged };

WxClickAction WxOpenMessage(const NSWXChatSMSData& message, IMediaPreviews& previews);
