/*
 * Maps each backdrop kind to a line and an inner colour and paints them as plain rectangle fills.
 * PaintBackdrop asks ColoursOf for the colours and BackdropBoxRect for the area; BackdropView
 * calls it with its own rectangle at every paint event.
 */
#include "BackgroundViews.h"

#include "AppLook.h"

#include <QPainter>

namespace {

struct Colours {
    QColor line;  // invalid: a plain fill
    QColor inner;
};

Colours ColoursOf(Backdrop b)
{
    switch (b) {
    case Backdrop::White: return {QColor(), AppColor::White()};
    case Backdrop::Gray: return {QColor(), AppColor::PanelGrey()};
    case Backdrop::WhiteBox: return {AppColor::BoxLineGrey(), AppColor::White()};
    case Backdrop::GrayBox: return {AppColor::BoxLineGrey(), AppColor::BoxGrey()};
    case Backdrop::BoxGrey: return {QColor(), AppColor::BoxGrey()};
    case Backdrop::TitleBox: return {AppColor::FrameGrey(), AppColor::White()};
    case Backdrop::Thumbnail: return {AppColor::ThumbLineGrey(), AppColor::ThumbGrey()};
    }
    return {QColor(), AppColor::White()};
}

}  // namespace

QRect BackdropBoxRect(Backdrop backdrop, const QRect& bounds)
{
    if (backdrop != Backdrop::Thumbnail) return bounds;
    // The drawing rule gives (x + 4, y + 28, width - 8, height - 34) from the bottom left.
    const QRectF up(4, 28, bounds.width() - 8, bounds.height() - 34);
    // For bounds of 100 x 120 the y-up box is (4, 28, 92, 86); flipped, its y is 120 - 28 - 86 =
    // 6, which leaves 6 free at the top and 28 at the bottom.
    const QRectF down = YUpRect(up, bounds.height());
    // Small bounds would give negative sizes, such as 6 - 8 = -2 for a width of 6; clamped to 0,
    // the box is empty and PaintBackdrop draws nothing.
    return QRect(bounds.x() + static_cast<int>(down.x()), bounds.y() + static_cast<int>(down.y()),
                 std::max(0, static_cast<int>(down.width())), std::max(0, static_cast<int>(down.height())));
}

void PaintBackdrop(QPainter& painter, const QRect& bounds, Backdrop backdrop)
{
    const Colours c = ColoursOf(backdrop);
    const QRect box = BackdropBoxRect(backdrop, bounds);
    if (box.isEmpty()) return;
    if (!c.line.isValid()) {
        painter.fillRect(box, c.inner);
        return;
    }
    // The line colour fills the whole box and the inner fill then covers all but a one-pixel rim.
    painter.fillRect(box, c.line);
    const QRect inner = box.adjusted(1, 1, -1, -1);
    if (inner.width() > 0 && inner.height() > 0) painter.fillRect(inner, c.inner);
}

BackdropView::BackdropView(Backdrop backdrop, QWidget* parent) : QWidget(parent), backdrop_(backdrop)
{
    // An opaque widget promises Qt to paint all its pixels; the thumbnail leaves its margins
    // unpainted, so the background must still be drawn there.
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop != Backdrop::Thumbnail);
}

void BackdropView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintBackdrop(painter, rect(), backdrop_);
}
