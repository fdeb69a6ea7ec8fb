#pragma once
// The message cell of the WeChat chat page: an item delegate that draws one message of the
// conversation shown as a row of the message list (WxChatGeometry.h gives every frame): the sender
// line (sender and 24-hour time), the avatar, and the bubble with the message's content by kind:
// text, sticker, picture, voice, video, location, contact card, link card, call, red packet.
// Received messages sit left in a grey-blue bubble, sent ones right in a green one, in the bubble
// look of AppLook.h: dark texts, and a deleted message's text dark red inside a dark red edge; its
// sender line is red too. A selected row shows no highlight.
//
// Row heights are the geometry's, raised where the real text needs more lines than the estimate
// gives (or a link card's fonts a taller card); each row's height is worked out once, when the list first asks for it,
// and kept until the next delivery. Pictures and video thumbnails are read from the backup on a thread pool and kept in
// a bounded cache; avatars and link pictures come from the network fetcher. A click on a picture, a voice message, a
// video or a link card emits ContentClicked.

#include <QFont>
#include <QHash>
#include <QSize>
#include <QStringList>

#include <memory>
#include <vector>

#include "WxChatGeometry.h"
#include "app/BDTableRowView.h"

class NSSalvaneWXChatRecordView;
class QAbstractItemView;
class ThumbnailLoader;

class NSWXChatRecordContentCell : public BDTableRowView {
    Q_OBJECT

public:
    NSWXChatRecordContentCell(NSSalvaneWXChatRecordView& page, QAbstractItemView* view);
    ~NSWXChatRecordContentCell() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The height of a shown row (worked out on first use).
    int RowHeight(int row) const;
    // The frames of a shown row in a cell of the given width and the row's height (y-up).
    WxCellFrames FramesOf(int row, double width) const;
    // Forgets every height and picture size (a new delivery).
    void Reset();
    // Thumbnails asked for and not made yet.
    int PendingThumbnails() const;

    // The font of message texts, and the widths of a text in it.
    const QFont& TextFont() const { return MessageFont; }

signals:
    // A click on the content of a shown row that opens something.
    void ContentClicked(int row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QSize PictureSize(const QString& path) const;
    WxLinkCardText LinkText(const NSWXChatSMSData& message) const;
    double TextWidth(const QString& text) const;
    int TextHeight(const QString& text, double width) const;
    void PaintMessage(QPainter& p, const QRect& cell, int row) const;

    NSSalvaneWXChatRecordView& Page;
    QAbstractItemView* View;
    QFont MessageFont;
    QFont NameFont;
    std::unique_ptr<ThumbnailLoader> Thumbnails;
    mutable QHash<QString, QSize> PictureSizes;
    mutable QHash<int, std::vector<int>> Heights;  // conversation -> per message, 0 not worked out
};

// The lines a text shows in a column of `width` in at most `maxLines` lines: wrapped at word
// boundaries (anywhere inside a word too long for a line), its line breaks kept, every line within
// the width. Where text is left out, the last line shown ends with an ellipsis.
QStringList WxShownLines(const QString& text, const QFont& font, double width, int maxLines);
// The number of lines the whole text needs at that width (0 for an empty text).
int WxLineCount(const QString& text, const QFont& font, double width);
// The height of one line of a font, as the cell steps its lines.
double WxLineHeight(const QFont& font);

// The text of a row's sender line: "<sender>   <time>" on the received side, "<time>   <sender>" on
// the sent side, the time as "yyyy-MM-dd HH:mm:ss".
QString WxSenderLine(const NSWXChatSMSData& message);
