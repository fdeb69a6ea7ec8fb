#pragma once
// Views that only paint themselves in the application's fixed light palette, whatever the
// desktop's theme: panels, boxes, title bars, thumbnails and list rows. Each is a plain QWidget to
// place in a layout (as a container or behind other widgets); PaintBackdrop draws the same in any
// painter (item delegates, custom cells).
//
// A "box" is a one-pixel line along every edge in the line colour around an inner fill; a box
// smaller than 2 pixels in width or height is the line colour only.
//
//   class               paints
//   NSViewColorWhite    white                          NSTableRowViewWhite     white
//   NSViewColorGray     panel grey                     NSTableRowViewGray      panel grey
//   NSViewColorWhitebox box: box line grey, white      NSTableRowViewWhitebox  same as its view
//   NSViewColorGraybox  box: box line grey, box grey   NSTableRowViewGraybox   same as its view
//   GrayColorView       box grey
//   TitleViewBackgroundView  box: frame grey, white
//   ThumbnailItemView   box: thumbnail line grey, thumbnail grey, over the rectangle that leaves
//                       4 px free at the left and right, 6 at the top and 28 at the bottom (where
//                       an item's name goes)

#include <QRect>
#include <QWidget>

class QPainter;

enum class Backdrop {
    White,
    Gray,
    WhiteBox,
    GrayBox,
    BoxGrey,    // GrayColorView
    TitleBox,   // TitleViewBackgroundView
    Thumbnail,  // ThumbnailItemView
};

// The rectangle a backdrop's box covers within bounds (the thumbnail box is inset; the others
// cover the whole bounds).
QRect BackdropBoxRect(Backdrop backdrop, const QRect& bounds);

// Paints the backdrop of a view whose whole rectangle is `bounds`.
void PaintBackdrop(QPainter& painter, const QRect& bounds, Backdrop backdrop);

// A view painting one backdrop over its whole rectangle.
class BackdropView : public QWidget {
    Q_OBJECT

public:
    explicit BackdropView(Backdrop backdrop, QWidget* parent = nullptr);
    Backdrop backdrop() const { return backdrop_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Backdrop backdrop_;
};

#define IOSR_BACKDROP_VIEW(Name, Kind)                                           \
    class Name : public BackdropView {                                           \
    public:                                                                      \
        explicit Name(QWidget* parent = nullptr) : BackdropView(Kind, parent) {} \
    };

IOSR_BACKDROP_VIEW(NSViewColorWhite, Backdrop::White)
IOSR_BACKDROP_VIEW(NSViewColorGray, Backdrop::Gray)
IOSR_BACKDROP_VIEW(NSViewColorWhitebox, Backdrop::WhiteBox)
IOSR_BACKDROP_VIEW(NSViewColorGraybox, Backdrop::GrayBox)
IOSR_BACKDROP_VIEW(GrayColorView, Backdrop::BoxGrey)
IOSR_BACKDROP_VIEW(TitleViewBackgroundView, Backdrop::TitleBox)
IOSR_BACKDROP_VIEW(ThumbnailItemView, Backdrop::Thumbnail)
IOSR_BACKDROP_VIEW(NSTableRowViewWhite, Backdrop::White)
IOSR_BACKDROP_VIEW(NSTableRowViewGray, Backdrop::Gray)
IOSR_BACKDROP_VIEW(NSTableRowViewWhitebox, Backdrop::WhiteBox)
IOSR_BACKDROP_VIEW(NSTableRowViewGraybox, Backdrop::GrayBox)

#undef IOSR_BACKDROP_VIEW
