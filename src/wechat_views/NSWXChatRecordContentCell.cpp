/*
 * Measures and draws one chat message as a bubble row, and reports left clicks on its content.
 * RowHeight works out a height once and caches it; FramesOf places the parts of the row within
 * that height, and both painting and click handling use those frames, so what is drawn and what
 * answers a click agree. Text is measured and drawn through the same line layout for the same
 * reason. Pictures come from a loader: a plain fill stands in their place until its signal
 * repaints the viewport. The caches go by conversation number, so Reset has to run when the
 * accounts are replaced.
 */
#include "NSWXChatRecordContentCell.h"

#include <QAbstractItemView>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "NSSalvaneWXChatRecordView.h"
#include "WxPictures.h"
#include "app/AppImages.h"
#include "app/AppLook.h"
#include "app/Configuration.h"
#include "app/NSLanguageText.h"
#include "app/NetImageFetcher.h"
#include "app/ShownText.h"
#include "app/TimeText.h"
#include "media/MediaImage.h"
#include "media/ThumbnailLoader.h"

namespace {

const QColor kCaptionStrip(251, 251, 251);
// Fills a picture's place while its thumbnail is awaited, and stays there when loading has failed.
const QColor kThumbnailWaiting(208, 212, 218);

QTextOption WrapOption(Qt::Alignment alignment = Qt::AlignLeft)
{
    QTextOption option(alignment);
    // A long link or a run of letters without spaces is broken inside the word instead of running
    // out of the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays a text out in lines of at most `width`; returns its height.
qreal LayOut(QTextLayout& layout, double width)
{
    layout.setTextOption(WrapOption());
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        // An invalid line means the text is used up.
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Stacks the lines from 0 down, so the caller can draw the finished layout at any top left
        // corner.
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

void DrawWrapped(QPainter& p, const QRectF& r, const QFont& font, const QString& text)
{
    if (text.isEmpty() || r.width() <= 0) return;
    QString shown = text;
    // QTextLayout does not break a line at a newline character, but it does at a line separator.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    LayOut(layout, r.width());
    p.save();
    // Text taller than its frame is cut off there instead of running over the next row.
    p.setClipRect(r);
    layout.draw(&p, r.topLeft());
    p.restore();
}

// Draws with the painter's current pen, so callers set the colour first; text too wide for the
// frame ends in an ellipsis.
void DrawLine(QPainter& p, const QRectF& r, const QFont& font, const QString& text, Qt::Alignment align)
{
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.drawText(r, int(align | Qt::TextSingleLine), fm.elidedText(text, Qt::ElideRight, r.width()));
}

// The lines of a text laid out at a width, as (start, length) in `shown`: the text with its line
// breaks turned into line separators.
std::vector<std::pair<int, int>> WrapLines(const QString& shown, const QFont& font, double width)
{
    std::vector<std::pair<int, int>> lines;
    // Written as a negation so that a width that is not a number is turned away too.
    if (shown.isEmpty() || !(width > 0)) return lines;
    QTextLayout layout(shown, font);
    LayOut(layout, width);
    lines.reserve(size_t(layout.lineCount()));
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines.emplace_back(line.textStart(), line.textLength());
    }
    return lines;
}

// Swaps one character for one, so positions found in the result also hold in the original text.
QString WithSeparators(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shown;
}

// A text in a column of whole lines, from its top down.
void DrawLines(QPainter& p, const QRectF& column, const QFont& font, const QString& text, int lines)
{
    // Takes the lines from the same wrapping that WxLineCount counts, so a card has room for what
    // is drawn here.
    const QStringList shown = WxShownLines(text, font, column.width(), lines);
    const double step = WxLineHeight(font);
    p.setFont(font);
    for (int i = 0; i < shown.size(); ++i) {
        const QRectF r(column.x(), column.y() + i * step, column.width(), step);
        p.drawText(r, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), shown[i]);
    }
}

// The part of a link card's text that is laid out: a card shows a few short lines, so the rest of
// a very long text (a damaged or hostile record) could never show and is not measured at each draw.
QString CardText(const QString& text) { return ShownTextPrefix(text); }

}  // namespace

double WxLineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).lineSpacing()); }

// Gives 0 for an empty text or a width that is not positive.
int WxLineCount(const QString& text, const QFont& font, double width)
{
    return int(WrapLines(WithSeparators(text), font, width).size());
}

// Returns at most maxLines lines. A text that wraps into five lines with maxLines 2 gives its
// first line as it is, and a second that starts at line two and runs on through the rest until the
// ellipsis.
QStringList WxShownLines(const QString& text, const QFont& font, double width, int maxLines)
{
    QStringList out;
    if (maxLines <= 0) return out;
    const QString shown = WithSeparators(text);
    const auto lines = WrapLines(shown, font, width);
    // A wrapped line still holds the spaces or the separator it ended on, which are taken off
    // before it is drawn.
    const auto trimmed = [](QString s) {
        while (!s.isEmpty() && (s.back().isSpace() || s.back() == QChar::LineSeparator)) s.chop(1);
        return s;
    };
    // The cast is sound because zero and negative limits have already returned.
    const size_t visible = std::min(lines.size(), size_t(maxLines));
    for (size_t i = 0; i < visible; ++i) {
        const auto [start, length] = lines[i];
        if (i + 1 == visible && visible < lines.size()) {
            // The last line shown holds the rest of the text, cut with an ellipsis.
            QString rest = shown.mid(start);
            // The rest may span several lines; separators become spaces so that it can be cut as
            // one line.
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            out.append(QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width));
        } else {
            out.append(trimmed(shown.mid(start, length)));
        }
    }
    return out;
}

// Puts the time before the id for a sent message and the id before the time for the others.
QString WxSenderLine(const NSWXChatSMSData& m)
{
    const QString time = LocalTimeText(m.lDataTime, TimePattern::DashSeconds);
    if (m.receiveState == WXRECEIVE_SENT) return QStringLiteral("%1   %2").arg(time, m.csWxId);
    return QStringLiteral("%1   %2").arg(m.csWxId, time);
}

NSWXChatRecordContentCell::NSWXChatRecordContentCell(NSSalvaneWXChatRecordView& page, QAbstractItemView* view)
    : BDTableRowView(view), Page(page), View(view)
{
    setColor(QColor(Qt::white));
    MessageFont = view->font();
    // Message text has a fixed pixel size, while the sender line and small texts follow the view's
    // font.
    MessageFont.setPixelSize(14);
    NameFont = view->font();
    Thumbnails =
        std::make_unique<ThumbnailLoader>([](const QString& path) { return LoadMediaImage(path, kWxPictureBox); }, 2);
    // The viewport is the context object, so the update runs in its thread whichever thread emits.
    // The whole viewport is repainted, as the slot does not look at which picture arrived.
    connect(Thumbnails.get(), &ThumbnailLoader::ThumbnailReady, View->viewport(),
            [this] { View->viewport()->update(); });
    connect(NetImageFetcher::shareInstance(), &NetImageFetcher::ImageReady, View->viewport(),
            [this] { View->viewport()->update(); });
}

NSWXChatRecordContentCell::~NSWXChatRecordContentCell()
{
    // Reset comes before the wait, and both before the members are destroyed, so the loader has
    // finished when it goes.
    Thumbnails->Reset();
    Thumbnails->WaitForDone();
}

// Needed when conversations are replaced: heights are stored by conversation number and message
// index, and the height list has the length the conversation had when first measured. Heights also
// depend on the language and the fonts, so a change of these needs it too.
void NSWXChatRecordContentCell::Reset()
{
    Heights.clear();
    PictureSizes.clear();
    Thumbnails->Reset();
}

int NSWXChatRecordContentCell::PendingThumbnails() const
{
    return Thumbnails->QueuedCount() + Thumbnails->RunningCount();
}

QSize NSWXChatRecordContentCell::PictureSize(const QString& path) const
{
    if (path.isEmpty()) return {};
    const auto it = PictureSizes.constFind(path);
    // A failed read is cached as well, so a missing file is not opened again at each layout.
    if (it != PictureSizes.constEnd()) return it.value();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // size() gives the stored size even with auto transform on, so a quarter turn is applied by
    // hand: 4000 x 3000 becomes 3000 x 4000. The flag is also part of the 270 degree turn.
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) size.transpose();
    // A size with a zero side still counts as valid in Qt when neither side is negative; it is
    // made invalid here because FramesOf tests isValid().
    if (!size.isValid() || size.isEmpty()) size = QSize();
    PictureSizes.insert(path, size);
    return size;
}

double NSWXChatRecordContentCell::TextWidth(const QString& text) const
{
    // The estimate, widened to the real width of a line that would not fit it (never past the cap).
    double width = getFontPixelWidth(text);
    // Text with newlines keeps the estimate, since the advance below measures a text as one line.
    if (width < kWxTextCap && !text.isEmpty() && !text.contains(QLatin1Char('\n'))) {
        // The 2 extra pixels keep a line that just fits from wrapping. With an estimate of 100 and
        // a real advance of 107.3, this gives 108 + 2 = 110, which wins unless the cap is lower.
        const double real = std::ceil(QFontMetricsF(MessageFont).horizontalAdvance(text)) + 2;
        width = std::min(kWxTextCap, std::max(width, real));
    }
    return width;
}

// Wraps the same way as DrawWrapped, so at the same width the height found is the height drawn.
int NSWXChatRecordContentCell::TextHeight(const QString& text, double width) const
{
    if (text.isEmpty() || width <= 0) return 0;
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, MessageFont);
    return int(std::ceil(LayOut(layout, width)));
}

// Measures a message on first request and answers from the cache afterwards. No view width enters
// the result, so resizing the list leaves the cache good. Without a conversation or message the
// height is 0.
int NSWXChatRecordContentCell::RowHeight(int row) const
{
    const int conversation = Page.CurrentConversation();
    const int message = Page.MessageIndex(row);
    if (conversation < 0 || message < 0) return 0;
    std::vector<int>& heights = Heights[conversation];
    // Makes room for all messages of the conversation, not just the shown ones; the index is the
    // message's own, so a height survives turning the message search on or off.
    if (heights.empty()) heights.assign(size_t(Page.ConversationData(conversation).WXSMSData.size()), 0);
    int& h = heights[size_t(message)];
    // Zero marks a message not measured yet.
    if (h == 0) {
        const NSWXChatSMSData& m = Page.MessageAt(row);
        const qint64 edition = Configuration::shareInstance()->getLanguage();
        double height = WxMessageRowHeight(
            m, [this](const QString& path) { return PictureSize(path); }, edition);
        if (WxContentKindOf(m.eType) == WxContentKind::LinkCard) {
            // Taller fonts than the card was made for grow the card.
            height = std::max(height, WxLinkCardHeight(LinkText(m)) + kWxSenderLine);
        } else if (WxContentKindOf(m.eType) == WxContentKind::Text) {
            // Raised where the real text needs more lines than the estimate gives.
            const QString text = WxShownText(m);
            // Uses the width FramesOf gives the text, so the lines counted here are the lines
            // drawn.
            const int needed = TextHeight(text, TextWidth(text));
            // The sender line and 20 pixels come on top of the text: 50 pixels of text need 70
            // plus kWxSenderLine, and the larger of this and the estimate is kept.
            height = std::max(height, double(needed) + kWxSenderLine + 20);
        }
        // Kept at 1 or more, since a stored 0 would have the message measured again at each call.
        h = std::max(1, int(std::ceil(height)));
    }
    return h;
}

QSize NSWXChatRecordContentCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // The view asks this for row after row during layout, which is why the height behind it is
    // cached.
    return QSize(View->viewport()->width(), RowHeight(index.row()));
}

// Serves both RowHeight and FramesOf, so the card's height and the places of its texts rest on the
// same line counts. Title and text are counted in the fonts PaintMessage draws them with.
WxLinkCardText NSWXChatRecordContentCell::LinkText(const NSWXChatSMSData& m) const
{
    WxLinkCardText t;
    t.titleLine = WxLineHeight(MessageFont);
    t.textLine = WxLineHeight(NameFont);
    t.titleLines = WxLineCount(CardText(m.Details().ULRTitle), MessageFont, kWxCardTextWidth);
    t.textLines = WxLineCount(CardText(m.Content), NameFont, kWxCardTextWidth);
    return t;
}

// Places the parts of one row; the row must be a shown one, as MessageAt is called without a
// check. The frames are relative to the row and still have to go through YDown before use on
// screen.
WxCellFrames NSWXChatRecordContentCell::FramesOf(int row, double width) const
{
    const NSWXChatSMSData& m = Page.MessageAt(row);
    WxCellInput in;
    in.eType = m.eType;
    in.sent = m.receiveState == WXRECEIVE_SENT;
    in.width = width;
    in.height = RowHeight(row);
    switch (WxContentKindOf(m.eType)) {
    case WxContentKind::Picture:
    case WxContentKind::Video: {
        const QSize s = WxShownPictureSize(PictureSize(m.Content));
        // A picture whose size cannot be read gets an empty content size, and PaintMessage draws
        // nothing in an empty frame.
        in.content = s.isValid() ? QSizeF(s) : QSizeF(0, 0);
        break;
    }
    case WxContentKind::RedPacket: {
        // The red packet image is chosen by language, and so is its size; PaintMessage picks the
        // image by the same call.
        const QSize s = AppImageSize(WxRedPacketImage(Configuration::shareInstance()->getLanguage()));
        in.content = s.isValid() ? QSizeF(s) : QSizeF(0, 0);
        break;
    }
    case WxContentKind::ContactCard: break;
    case WxContentKind::LinkCard: in.link = LinkText(m); break;
    case WxContentKind::Text: in.content = QSizeF(TextWidth(WxShownText(m)), 0); break;
    }
    return WxMessageFrames(in);
}

void NSWXChatRecordContentCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    // Comes first so that the message is drawn over the selection background.
    paintSelection(painter, option);
    if (index.row() < 0 || index.row() >= Page.MessageRowCount()) return;
    // PaintMessage changes pen, font and render hints, and the view uses the same painter for the
    // rows that follow.
    painter->save();
    PaintMessage(*painter, option.rect, index.row());
    painter->restore();
}

void NSWXChatRecordContentCell::PaintMessage(QPainter& p, const QRect& cell, int row) const
{
    const NSWXChatSMSData& m = Page.MessageAt(row);
    const double height = RowHeight(row);
    const WxCellFrames f = FramesOf(row, cell.width());
    const bool sent = m.receiveState == WXRECEIVE_SENT;
    const MessageBubbleLook look = BubbleLook(sent, m.bDelete);
    // Turns a frame into painter coordinates: YDown converts it with the row height, which must be
    // the height the frames were made with, and the result is moved to the row's place in the
    // viewport.
    const auto at = [&](const QRectF& r) { return YDown(r, height).translated(cell.topLeft()); };

    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // The bubble, behind everything.
    QPainterPath path = OutlinePainterPath(WxBubbleOutline(f.bubble, kWxCornerRadius, f.bubblePosition), height);
    path.translate(cell.topLeft());
    FillMessageBubble(p, path, look);

    // Avatar and sender line.
    p.drawPixmap(at(f.avatar).toRect(), WxAvatarPixmap(m.ImageUrl, QSize(30, 30)));
    // DrawLine takes its colour from this pen.
    p.setPen(m.bDelete ? AppColor::DeletedRed() : AppColor::SecondaryText());
    DrawLine(p, at(f.name), NameFont, WxSenderLine(m),
             (f.nameRightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);

    const QRectF c = at(f.content);
    switch (f.kind) {
    case WxContentKind::Picture:
    case WxContentKind::Video: {
        if (c.isEmpty()) break;
        // The image is null until the loader has it; the repaint after ThumbnailReady comes
        // through here again and draws it.
        const QImage image = Thumbnails->Thumbnail(m.Content);
        if (image.isNull()) {
            // A failed picture is not requested again, or each repaint would start another
            // attempt.
            if (!Thumbnails->Failed(m.Content)) Thumbnails->Request(m.Content);
            p.fillRect(c, kThumbnailWaiting);
        } else {
            p.drawImage(c, image);
        }
        if (f.kind == WxContentKind::Video) {
            // Keeps the play button within the picture: a 48 x 48 icon on a 30 x 100 picture is
            // asked for at 30 x 48.
            const QSize play = AppImageSize(QStringLiteral("play_bt_nor.png")).boundedTo(c.size().toSize());
            const QRectF r(c.center() - QPointF(play.width() / 2.0, play.height() / 2.0), QSizeF(play));
            p.drawPixmap(r.toRect(), AppPixmap(QStringLiteral("play_bt_nor.png"), play));
        }
        break;
    }
    case WxContentKind::RedPacket: {
        const QString name = WxRedPacketImage(Configuration::shareInstance()->getLanguage());
        p.drawPixmap(c.toRect(), AppPixmap(name, c.size().toSize()));
        break;
    }
    case WxContentKind::ContactCard:
    case WxContentKind::LinkCard: {
        const bool contact = f.kind == WxContentKind::ContactCard;
        const QRectF strip = at(f.caption);
        p.fillRect(strip, kCaptionStrip);
        // The card's texts keep the live colour; a deleted card shows by its edge and sender line.
        const QColor cardText = BubbleLook(sent, false).text;
        p.setPen(cardText);
        DrawLine(p, strip.adjusted(8, 0, -8, 0), NameFont, NSLanguageText::TitleText(contact ? "WXSMSMP" : "WXSMSLine"),
                 Qt::AlignLeft | Qt::AlignVCenter);
        QPixmap picture;
        const NSWXChatSMSDetails& card = m.Details();
        if (contact) {
            const QString icon =
                card.BacrdHeadImage.isEmpty() ? QStringLiteral("contact_logo.png") : card.BacrdHeadImage;
            picture = AppPixmap(icon, QSize(40, 40));
            DrawLine(p, at(f.cardTitle), MessageFont, card.BcardNickName, Qt::AlignLeft | Qt::AlignTop);
            DrawLine(p, at(f.cardText), NameFont,
                     QStringLiteral("%1:%2").arg(NSLanguageText::TitleText("WXSMSNum"), card.BcardPhone),
                     Qt::AlignLeft | Qt::AlignTop);
        } else {
            // Null while the link's picture is not there; the application's link icon is drawn
            // then, and ImageReady brings a repaint.
            const QImage thumb = WxNetImage(card.ULRImage);
            picture = thumb.isNull()
                          ? AppPixmap(QStringLiteral("wx_url_logo.png"), QSize(40, 40))
                          : QPixmap::fromImage(thumb.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            // The line limits come from the frames, so a long title ends in an ellipsis instead of
            // running into the text below.
            DrawLines(p, at(f.cardTitle), MessageFont, CardText(card.ULRTitle), f.cardTitleLines);
            DrawLines(p, at(f.cardText), NameFont, CardText(m.Content), f.cardTextLines);
        }
        const QRectF img = at(f.cardImage);
        // Pixmap sizes count device pixels: 80 x 80 at a ratio of 2 takes 40 x 40 here. The
        // picture is then centred, as one scaled with its proportions may be narrower or lower
        // than its frame.
        const QSizeF ps = QSizeF(picture.size()) / picture.devicePixelRatio();
        p.drawPixmap(QRectF(img.center() - QPointF(ps.width() / 2, ps.height() / 2), ps).toRect(), picture);
        break;
    }
    case WxContentKind::Text: {
        // The text layout draws with the painter's pen, so the colour is set before DrawWrapped.
        p.setPen(look.text);
        DrawWrapped(p, c, MessageFont, WxShownText(m));
        if (!f.icon.isEmpty()) {
            QString icon;
            // The type tests come before the look at the call details; a message that is neither a
            // location nor a voice message is told apart by bIsVoice, and what remains gets the
            // video icon.
            if (m.eType == WXMSG_LOCATION) icon = QStringLiteral("wx_pos.png");
            else if (m.eType == WXMSG_VOICE)
                icon = sent ? QStringLiteral("wx_voice_2.png") : QStringLiteral("wx_voice_1.png");
            else if (m.Details().bIsVoice)
                icon = sent ? QStringLiteral("wx_voicecall_2.png") : QStringLiteral("wx_voicecall_1.png");
            else icon = sent ? QStringLiteral("wx_video_2.png") : QStringLiteral("wx_video_1.png");
            p.drawPixmap(at(f.icon).toRect(), AppPixmap(icon, QSize(20, 20)));
        }
        break;
    }
    }
    // A deleted message's edge, over whatever its content covers of the bubble.
    EdgeMessageBubble(p, path, look);
}

// Looks at the release of the left button and finds out whether it hit the message's content;
// whatever is not a hit goes on to the base class.
bool NSWXChatRecordContentCell::editorEvent(QEvent* event, QAbstractItemModel* model,
                                            const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease && index.isValid() && index.row() < Page.MessageRowCount()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Made with the width of the row as shown, like the frames in PaintMessage, so the
            // area tested lies where the content was drawn.
            const WxCellFrames f = FramesOf(index.row(), option.rect.width());
            const double height = RowHeight(index.row());
            // A voice message answers anywhere on its bubble; the others on their content.
            const QRectF area = Page.MessageAt(index.row()).eType == WXMSG_VOICE ? f.bubble : f.button;
            // The mouse position and option.rect are both in viewport coordinates, so the area is
            // moved by the row's corner before the test.
            if (!area.isEmpty() && YDown(area, height).translated(option.rect.topLeft()).contains(mouse->position())) {
                emit ContentClicked(index.row());
                // Tells the view that the click has been dealt with, so the base class does not
                // see it.
                return true;
            }
        }
    }
    return BDTableRowView::editorEvent(event, model, option, index);
}
