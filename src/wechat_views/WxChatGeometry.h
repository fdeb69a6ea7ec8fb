#pragma once
// The geometry of the WeChat chat page as pure functions: the text width estimate, the height of a
// message row, the frames of everything a message cell shows, and the outline of a message bubble.
//
// Frames are worked out in the cell's own y-up coordinates (origin bottom left, y growing upward:
// the sender line is at the top of a row, a card's caption strip at its bottom) and mapped to Qt's
// y-down painting by YDown and OutlinePainterPath (OutlinePath.h). Nothing here touches a widget or a file, so the page
// can compute row heights from the records alone and the tests can check every number.
//
//   const WxCellFrames f = WxMessageFrames({.eType = 1, .sent = false, .width = 600, .height = 80,
//                                            .content = QSizeF(getFontPixelWidth(text), 0)});
//   painter.fillPath(OutlinePainterPath(WxBubbleOutline(f.bubble, 5, f.bubblePosition), 80), colour);
//   painter.drawText(YDown(f.content, 80), text);

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

#include "app/OutlinePath.h"
#include "wechat/CWxSMS.h"

struct NSWXChatSMSData;

// Message kinds (NSWXChatSMSData::eType) are EWxMessageType (wechat/CWxSMS.h).

inline bool WxIsVideo(qint64 kind) { return kind == WXMSG_VIDEO || kind == WXMSG_SHORT_VIDEO; }
// Pictures, voice and video: kinds whose Content is no text (a file path or nothing).
inline bool WxIsMediaKind(qint64 kind) { return kind == WXMSG_PICTURE || kind == WXMSG_VOICE || WxIsVideo(kind); }

// ---- fixed sizes ------------------------------------------------------------------------------
inline constexpr double kWxAvatarSide = 30;
inline constexpr double kWxSenderLine = 40;
inline constexpr double kWxContentX = 55;  // content origin on the received side
inline constexpr double kWxContentY = 10;
inline constexpr double kWxIconSlot = 25;  // extra room for the icon of voice, location, call
inline constexpr double kWxTextCap = 250;  // widest text line
inline constexpr double kWxCornerRadius = 5;
inline constexpr QSizeF kWxCardSize{240, 100};
// Pictures and video thumbnails are shown at their natural size, fitted into this box.
inline constexpr QSize kWxPictureBox{250, 400};

// ---- texts ------------------------------------------------------------------------------------
// The estimated width of a text in points: 18 for each UTF-16 unit strictly between U+4E00 and
// U+9FFF, 11 for every other unit (line feeds too), cut to 250. An empty text gives 0.
float getFontPixelWidth(QStringView text);

// The height of a text message row: 40 for the sender line and 40 for the first line, 18 more for
// each line feed and for each further 250 points of estimated width (the width runs on across line
// feeds). An empty text gives 80.
float WxTextRowHeight(QStringView text);

// A call's length as minutes and seconds (minutes not folded into hours); negative lengths are 0.
struct WxCallLength {
    qint64 Minutes = 0;
    qint64 Seconds = 0;
};
WxCallLength SplitCallLength(qint64 seconds);

// The line a call shows: the "Title" text "WXSMSCancel" for a call that did not connect (a length
// below 1), else "<WXSMSTimeLength>:<minutes>:<seconds>". Worked out for display only: the record
// is never changed.
QString WxCallLine(qint64 callTime);

// The text a message shows in its bubble (and the message search looks in): the call line for a
// call, the record's Content for everything else.
QString WxDisplayText(const NSWXChatSMSData& message);

// The part of WxDisplayText that a bubble lays out, measures and paints: at most its first
// kShownTextLimit characters, with "…" when cut (ShownText.h). The search looks in the whole text.
QString WxShownText(const NSWXChatSMSData& message);

// The picture of a red packet in an edition: "wx_Redpack.png" in the simplified Chinese edition
// (1), "redpack_cf.png" in the English (0) and traditional Chinese (2) ones.
QString WxRedPacketImage(qint64 edition);

// ---- rows -------------------------------------------------------------------------------------
// The natural size of a picture file; invalid when it cannot be read.
using WxPictureSize = std::function<QSize(const QString& path)>;

// A picture as the cell shows it: its natural size fitted into kWxPictureBox; invalid stays invalid.
QSize WxShownPictureSize(const QSize& natural);

// The height of a message row by its kind: a picture 40 + its shown height (40 when none can be
// read); a video 40 + its thumbnail's shown height (140 when none); a red packet 40 + its picture's
// height; contact and link cards 140; every other kind the text row height of its display text.
float WxMessageRowHeight(const NSWXChatSMSData& message, const WxPictureSize& pictureSize, qint64 edition);

// ---- the cell's frames --------------------------------------------------------------------------
enum class WxContentKind { Text, Picture, Video, RedPacket, ContactCard, LinkCard };
WxContentKind WxContentKindOf(qint64 kind);

// ---- the link card ------------------------------------------------------------------------------
// A link card holds its title over its description in a column 160 wide at the left, its 40 x 40
// picture at the right and the caption strip along its bottom. Texts show whole lines only: the
// title keeps its first line, the description takes the lines that fit below it, and lines left
// over go to the title; the last line shown of either ends with an ellipsis where text is left
// out (NSWXChatRecordContentCell draws them). The card is 240 x 100 unless the fonts are too tall
// for one line of each: then it grows just enough.
inline constexpr double kWxCardTextWidth = 160;
inline constexpr double kWxCardTopMargin = 10;    // from the bubble's top to the first line
inline constexpr double kWxCardStripHeight = 20;  // the caption strip
inline constexpr double kWxCardStripMargin = 6;   // between the last line and the strip
inline constexpr double kWxCardTextGap = 4;       // between the title and the description

struct WxLinkCardText {
    double titleLine = 0;  // line height of the title's font
    double textLine = 0;   // line height of the description's font
    int titleLines = 0;    // lines the whole title needs at the column's width (0: no title)
    int textLines = 0;     // lines the whole description needs (0: none)
};

// The height of a link card's content: 100, or more where one line of each text needs it.
double WxLinkCardHeight(const WxLinkCardText& text);

struct WxCellInput {
    qint64 eType = WXMSG_TEXT;
    bool sent = false;  // drawn on the right
    double width = 0;   // the cell's width
    double height = 0;  // the row's height
    // Picture, video, red packet: the shown picture size. Text kinds: the text's width (the height
    // is unused). Cards: unused.
    QSizeF content;
    // A link card's texts.
    WxLinkCardText link;
};

// Rectangles (x, y, width, height) in the cell's y-up coordinates; empty when a view is not shown.
struct WxCellFrames {
    WxContentKind kind = WxContentKind::Text;
    QRectF content;  // the text, the picture, the thumbnail, the red packet, the card
    QRectF bubble;   // the bubble around it
    QRectF icon;     // 20 x 20 icon of voice, location and call, inside the bubble
    QRectF button;   // what a click opens: the picture, the video, the voice icon, the link card
    QRectF avatar;   // the sender's avatar, 30 x 30
    QRectF name;     // the sender line
    bool nameRightAligned = false;
    QRectF caption;          // a card's caption strip along its bottom
    QRectF cardImage;        // a card's 40 x 40 picture
    QRectF cardTitle;        // contact card: the nickname; link card: the title
    QRectF cardText;         // contact card: the id line; link card: the description
    int cardTitleLines = 0;  // link card: the lines of title and description shown (each frame
    int cardTextLines = 0;   // is exactly that many lines high; empty for none)
    int bubblePosition = 1;  // the bubble's tail: 1 left near the top (received), 3 right (sent)
};

WxCellFrames WxMessageFrames(const WxCellInput& in);

// ---- the bubble -------------------------------------------------------------------------------
// The hook angle the sizing rule picks for a bubble (0: a wedge; 10 or 40: a hook).
double WxBubbleHookAngle(const QRectF& r, double corner);

// The closed outline of a bubble around r (y-up) with corner radius `corner` and its tail at
// `position`: 1 left near the top (also any value other than 2, 3, 4), 2 left near the bottom,
// 3 right near the top, 4 right near the bottom. Runs clockwise, starting with a move to the tail's
// tip and ending with a close.
std::vector<OutlineStep> WxBubbleOutline(const QRectF& r, double corner, int position);
