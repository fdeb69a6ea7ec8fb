/*
 * Keeps two scroll bars in step, the observed area's own and this one, and draws this one as a
 * fading knob. A change in the area reaches Mirror through two signal connections; a change made
 * here by dragging, paging or setFloatValue reaches the area through sliderChange. The mirroring_
 * flag tells the two directions apart. Every change of value ends in Reveal, which shows the knob
 * and arms the fade timer, while the enter and leave handlers hold the fade back as long as the
 * mouse is over the scroller.
 */
#include "RMSecondaryScroller.h"

#include <QAbstractScrollArea>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr int kMinKnob = 24;  // the knob never gets shorter than this
constexpr int kKnobMargin = 3;

}  // namespace

RMSecondaryScroller::RMSecondaryScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent)
{
    setAttribute(Qt::WA_Hover);
    // The widget paints only a translucent knob, so Qt must repaint what lies beneath it first;
    // marked opaque, old knob pixels would remain.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
    fadeOutTimer_ = new QTimer(this);
    fadeOutTimer_->setSingleShot(true);
    fadeOutTimer_->setInterval(kFadeDelayMs);
    connect(fadeOutTimer_, &QTimer::timeout, this, [this] { fadeOut(); });
    fade_ = new QVariantAnimation(this);
    fade_->setDuration(kFadeMs);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toDouble();
        update();
    });
    if (parent) parent->installEventFilter(this);
}

RMSecondaryScroller::~RMSecondaryScroller()
{
    disconnect(rangeConnection_);
    disconnect(valueConnection_);
}

QRect RMSecondaryScroller::PlaceAtRightEdge(const QRect& frame, int standardWidth)
{
    return QRect(frame.x() + frame.width() - standardWidth, frame.y(), standardWidth, frame.height());
}

double RMSecondaryScroller::ScrollPositionFor(double v, double contentHeight, double viewHeight)
{
    const float range = static_cast<float>(contentHeight - viewHeight);
    // The range is rounded up before it is scaled: content 1000.5 in a view of 300 gives 701, so v
    // = 0.5 returns 350.5.
    return std::ceil(range) * v;
}

QRect RMSecondaryScroller::KnobRect(const QSize& size, int minimum, int maximum, int pageStep, int value)
{
    const int track = size.height() - 2 * kKnobMargin;
    // Widened before subtracting, because the span between two int limits may not fit an int.
    const qint64 range = qint64(maximum) - minimum;
    if (range <= 0 || track <= 0 || size.width() <= 2 * kKnobMargin) return QRect();
    const qint64 page = std::max(pageStep, 1);
    // The knob takes the page's share of the whole content. At height 200 the track is 194; with
    // range 900 and page 100 the share is 19, raised to 24. At value 450 the top is 3 + 170 / 2 =
    // 88. The lower bound shrinks with a track shorter than 24, since std::clamp needs its lower
    // bound not to exceed the upper.
    const int length =
        static_cast<int>(std::clamp<qint64>(track * page / (range + page), std::min(kMinKnob, track), track));
    const double share = std::clamp((double(value) - minimum) / double(range), 0.0, 1.0);
    const int top = kKnobMargin + static_cast<int>(std::lround((track - length) * share));
    return QRect(kKnobMargin, top, size.width() - 2 * kKnobMargin, length);
}

void RMSecondaryScroller::setObservedScrollView(QAbstractScrollArea* area)
{
    disconnect(rangeConnection_);
    disconnect(valueConnection_);
    // The area served before gets its bar back, but setting the same area again must not make its
    // hidden bar reappear.
    if (observed_ && observed_ != area) {
        observed_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    observed_ = area;
    if (!area) return;
    if (hideObserved_) area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* own = area->verticalScrollBar();
    rangeConnection_ = connect(own, &QScrollBar::rangeChanged, this, [this] { Mirror(); });
    valueConnection_ = connect(own, &QScrollBar::valueChanged, this, [this] { Mirror(); });
    Mirror();
    PlaceOverParent();
    raise();
}

void RMSecondaryScroller::setHideObservedScrollViewScrollers(bool hide)
{
    hideObserved_ = hide;
    if (observed_) {
        observed_->setVerticalScrollBarPolicy(hide ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
}

void RMSecondaryScroller::Mirror()
{
    if (!observed_) return;
    const QScrollBar* own = observed_->verticalScrollBar();
    // setRange can clamp the value and so call sliderChange; without the flag that passing value
    // would be written back to the area. The range comes before the value, or setValue would clamp
    // to the old range.
    mirroring_ = true;
    setRange(own->minimum(), own->maximum());
    setPageStep(own->pageStep());
    setSingleStep(own->singleStep());
    setValue(own->value());
    mirroring_ = false;
}

double RMSecondaryScroller::floatValue() const
{
    const double range = double(maximum()) - minimum();
    return range > 0 ? (double(value()) - minimum()) / range : 0.0;
}

void RMSecondaryScroller::setFloatValue(double v)
{
    // A NaN would pass through std::clamp unchanged, so it is turned away first.
    if (!observed_ || !std::isfinite(v)) return;
    v = std::clamp(v, 0.0, 1.0);
    const QWidget* viewport = observed_->viewport();
    const QScrollBar* own = observed_->verticalScrollBar();
    // The content's height is the view's plus the scroll bar's range.
    const double view = viewport->height();
    const double content = view + (double(own->maximum()) - own->minimum());
    setValue(own->minimum() + static_cast<int>(std::lround(ScrollPositionFor(v, content, view))));
}

void RMSecondaryScroller::sliderChange(SliderChange change)
{
    QScrollBar::sliderChange(change);
    if (change != SliderValueChange) return;
    // The area answers with valueChanged and Mirror sets the same value again, which is no change,
    // so the exchange stops there.
    if (!mirroring_ && observed_) observed_->verticalScrollBar()->setValue(value());
    Reveal();
}

void RMSecondaryScroller::Reveal()
{
    fade_->stop();
    opacity_ = 1;
    update();
    // Under the mouse the fade is only noted as owed; leaveEvent starts its timer. Otherwise
    // start() restarts the delay, so continuous scrolling keeps the knob visible.
    if (hovered_) {
        fadingOutDelayed_ = true;
        fadeOutTimer_->stop();
    } else {
        fadeOutTimer_->start();
    }
}

void RMSecondaryScroller::fadeOut()
{
    fadeOutTimer_->stop();
    fade_->stop();
    // Fading starts from the current opacity, so a call in the middle of a fade does not flash the
    // knob back to full.
    fade_->setStartValue(opacity_);
    fade_->setEndValue(0.0);
    fade_->start();
}

bool RMSecondaryScroller::fadePending() const { return fadeOutTimer_->isActive(); }

void RMSecondaryScroller::enterEvent(QEnterEvent* event)
{
    // Only a pending or running fade is held back. A knob that has already faded out stays
    // invisible when the mouse enters, until the value changes.
    if (fadeOutTimer_->isActive()) {
        fadeOutTimer_->stop();
        fadingOutDelayed_ = true;
    }
    if (fade_->state() == QAbstractAnimation::Running) {
        // The mouse caught it while it was fading: it stays.
        fade_->stop();
        opacity_ = 1;
        fadingOutDelayed_ = true;
    }
    hovered_ = true;
    update();
    QScrollBar::enterEvent(event);
}

void RMSecondaryScroller::leaveEvent(QEvent* event)
{
    if (fadingOutDelayed_) {
        fadeOutTimer_->start();
        fadingOutDelayed_ = false;
    }
    hovered_ = false;
    update();
    QScrollBar::leaveEvent(event);
}

// The inverse of KnobRect's placement: with a travel of 170 and range 0 to 900, a knob top of 88
// gives share 0.5 and value 450. Without travel the value stays as it is, which also avoids
// dividing by zero.
int RMSecondaryScroller::ValueAt(int knobTop) const
{
    const QRect knob = KnobRect(size(), minimum(), maximum(), pageStep(), value());
    const int travel = height() - 2 * kKnobMargin - knob.height();
    if (travel <= 0) return value();
    const double share = std::clamp(double(knobTop - kKnobMargin) / travel, 0.0, 1.0);
    return minimum() + static_cast<int>(std::lround(share * (double(maximum()) - minimum())));
}

void RMSecondaryScroller::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QScrollBar::mousePressEvent(event);
    const QRect knob = KnobRect(size(), minimum(), maximum(), pageStep(), value());
    if (knob.isEmpty()) return;
    const int y = static_cast<int>(event->position().y());
    if (knob.contains(event->position().toPoint())) {
        // Remembering where the knob was gripped keeps it from jumping its top edge to the mouse
        // on the first move.
        dragOffset_ = y - knob.top();
    } else {
        triggerAction(y < knob.top() ? SliderPageStepSub : SliderPageStepAdd);
    }
    event->accept();
}

void RMSecondaryScroller::mouseMoveEvent(QMouseEvent* event)
{
    if (dragOffset_ < 0) return QScrollBar::mouseMoveEvent(event);
    setValue(ValueAt(static_cast<int>(event->position().y()) - dragOffset_));
    event->accept();
}

void RMSecondaryScroller::mouseReleaseEvent(QMouseEvent* event)
{
    dragOffset_ = -1;
    event->accept();
}

void RMSecondaryScroller::paintEvent(QPaintEvent*)
{
    const QRect knob = KnobRect(size(), minimum(), maximum(), pageStep(), value());
    if (knob.isEmpty() || opacity_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A translucent knob drawn twice, or four times under the mouse, darkens: 1 - (1 - a)^n.
    const double once = 0.22;
    // This gives about 0.39 normally and 0.63 under the mouse, so alpha 99 and 160 at full
    // opacity.
    const double alpha = 1 - std::pow(1 - once, hovered_ ? 4 : 2);
    QPainterPath path;
    const qreal r = knob.width() / 2.0;
    path.addRoundedRect(QRectF(knob), r, r);
    p.fillPath(path, QColor(0, 0, 0, static_cast<int>(255 * alpha * opacity_)));
}

void RMSecondaryScroller::PlaceOverParent()
{
    QWidget* parent = parentWidget();
    // A scroller whose parent is not the observed area keeps the geometry its owner gave it.
    if (!parent || parent != observed_) return;
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    setGeometry(PlaceAtRightEdge(parent->rect(), w));
}

bool RMSecondaryScroller::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) PlaceOverParent();
    return QScrollBar::eventFilter(watched, event);
}
