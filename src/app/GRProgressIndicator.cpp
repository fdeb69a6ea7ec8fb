/*
 * Draws the bar from two numbers: value_, the target a caller sets, and shown_, the point the fill
 * reaches at the moment. The value, mode and animation setters change the state, let UpdateTimer()
 * decide whether the frame timer must run, and request a repaint. Each tick of AdvanceFrame()
 * moves shown_ towards value_ and advances phase_, which paintEvent() turns into a stripe offset
 * or a band position. Hiding the bar completes a glide at once.
 */
#include "GRProgressIndicator.h"

#include "AppLook.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {

// The glide closes this share of the distance each frame and snaps when close.
constexpr double kGlideShare = 0.35;
constexpr int kStripePeriod = 16;  // pixels between stripes; the stripes move 1 px per frame
constexpr int kSweepFrames = 60;   // an indeterminate band crosses the track in this many frames

double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

GRProgressIndicator::GRProgressIndicator(QWidget* parent) : QWidget(parent)
{
    timer_ = new QTimer(this);
    timer_->setInterval(kFrameMs);
    connect(timer_, &QTimer::timeout, this, [this] { AdvanceFrame(); });
    setMinimumHeight(8);
}

void GRProgressIndicator::setMinValue(double v)
{
    min_ = Finite(v, 0);
    update();
}

void GRProgressIndicator::setMaxValue(double v)
{
    max_ = Finite(v, 100);
    update();
}

void GRProgressIndicator::setDoubleValue(double v)
{
    // Compared before value_ is overwritten. A NaN compares false, so it goes straight into shown_
    // and no glide starts.
    const bool rising = v > value_ && !indeterminate_;
    value_ = v;
    if (!rising || !isVisible()) shown_ = v;
    UpdateTimer();
    update();
}

void GRProgressIndicator::setIndeterminate(bool on)
{
    indeterminate_ = on;
    shown_ = value_;
    UpdateTimer();
    update();
}

void GRProgressIndicator::startAnimation()
{
    if (animating_) return;
    animating_ = true;
    UpdateTimer();
    update();
}

void GRProgressIndicator::stopAnimation()
{
    if (!animating_) return;
    animating_ = false;
    UpdateTimer();
    update();
}

// NaN differs even from itself, so without the second test a NaN value would count as gliding for
// good and keep the timer running.
bool GRProgressIndicator::Gliding() const { return shown_ != value_ && !std::isnan(value_); }

void GRProgressIndicator::AdvanceFrame()
{
    if (Gliding()) {
        // The floor keeps the snap threshold above zero when both limits are equal. With limits 0
        // and 100 the threshold is 0.5: a jump from 0 to 100 shows 35, then 57.75, and snaps on
        // the 14th frame.
        const double span = std::max(std::abs(max_ - min_), 1e-9);
        const double gap = value_ - shown_;
        // An infinite gap cannot shrink by shares, and adding it to an infinite shown_ could give
        // NaN, so it snaps too.
        if (!std::isfinite(gap) || std::abs(gap) < span * 0.005) {
            shown_ = value_;
        } else {
            shown_ += gap * kGlideShare;
        }
    }
    // Wraps at 16 * 60 = 960, a multiple of both periods, so neither the stripes nor the band jump
    // when the phase returns to 0.
    if (animating_) phase_ = (phase_ + 1) % (kStripePeriod * kSweepFrames);
    UpdateTimer();
    update();
}

void GRProgressIndicator::UpdateTimer()
{
    const bool run = isVisible() && (animating_ || Gliding());
    // Started only when idle: start() on a running QTimer restarts its interval, so frequent value
    // changes would keep putting off the next frame.
    if (run && !timer_->isActive()) timer_->start();
    if (!run && timer_->isActive()) timer_->stop();
}

void GRProgressIndicator::showEvent(QShowEvent*) { UpdateTimer(); }

void GRProgressIndicator::hideEvent(QHideEvent*)
{
    shown_ = value_;
    UpdateTimer();
}

QRectF GRProgressIndicator::FillRect(const QRectF& track, double min, double max, double shown)
{
    // Written as a negation so that a NaN limit also gives the empty fill, as equal or reversed
    // limits do.
    if (!(max > min) || std::isnan(shown)) return QRectF(track.topLeft(), QSizeF(0, track.height()));
    const double fraction = std::clamp((shown - min) / (max - min), 0.0, 1.0);
    return QRectF(track.topLeft(), QSizeF(track.width() * fraction, track.height()));
}

void GRProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = std::min(height(), 12);
    const QRectF track(0.5, (height() - h) / 2.0 + 0.5, width() - 1.0, h - 1.0);
    const qreal radius = track.height() / 2.0;

    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    p.fillPath(trackPath, QColor(232, 236, 240));
    p.setPen(QPen(QColor(206, 212, 218), 1));
    p.drawPath(trackPath);

    QRectF fill;
    if (indeterminate_) {
        const double band = track.width() * 0.3;
        const double t = animating_ ? (phase_ % kSweepFrames) / double(kSweepFrames) : 0.0;
        // The band starts wholly left of the track and leaves on the right: on a track 100 wide it
        // is 30 wide and its left edge runs from -30 towards 100. Without animation t is 0, so
        // only the empty track is drawn.
        const double travel = track.width() + band;
        fill = QRectF(track.x() - band + travel * t, track.y(), band, track.height()).intersected(track);
    } else {
        fill = FillRect(track, min_, max_, shown_);
    }
    if (fill.width() <= 0) return;

    p.save();
    p.setClipPath(trackPath);
    QPainterPath fillPath;
    fillPath.addRoundedRect(fill, radius, radius);
    QLinearGradient g(fill.topLeft(), fill.bottomLeft());
    g.setColorAt(0, QColor(38, 176, 255));
    g.setColorAt(1, AppColor::TextBlue());
    p.fillPath(fillPath, g);
    if (animating_ && !indeterminate_) {
        // Light stripes running to the right over the fill.
        p.setClipPath(fillPath, Qt::IntersectClip);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 60));
        const double shift = phase_ % kStripePeriod;
        // Starts far enough left that the slanted stripes cover the fill's left edge at every
        // shift. At phase 20 the shift is 4; at phase 32 it is 0 again and the pattern repeats.
        for (double x = fill.left() - track.height() - kStripePeriod + shift; x < fill.right(); x += kStripePeriod) {
            QPolygonF stripe;
            stripe << QPointF(x, fill.bottom()) << QPointF(x + track.height(), fill.top())
                   << QPointF(x + track.height() + kStripePeriod / 2.0, fill.top())
                   << QPointF(x + kStripePeriod / 2.0, fill.bottom());
            p.drawPolygon(stripe);
        }
    }
    p.restore();
}
