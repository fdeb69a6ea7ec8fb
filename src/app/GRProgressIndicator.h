#pragma once
// A themed progress bar shared by the guide page and the download window: determinate (a blue fill
// for value between minimum and maximum) or indeterminate (a blue band sweeping along the track).
// While animating, stripes run over the fill (or the band sweeps); a rising value glides to its new
// place over a few frames. All of it runs from one Qt timer on the main thread, only while there
// is something to move and the bar is visible; no thread of its own.
//
//   auto* bar = new GRProgressIndicator(panel);   // minimum 0, maximum 100, value 0
//   bar->startAnimation();
//   bar->setDoubleValue(100.0 * received / total); // not clamped: drawn within the range
//   bar->stopAnimation();
//
// Main thread only.

#include <QWidget>

class QTimer;

class GRProgressIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFrameMs = 33;

    explicit GRProgressIndicator(QWidget* parent = nullptr);

    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    void setMinValue(double v);
    void setMaxValue(double v);
    double doubleValue() const { return value_; }
    // Stores the value. A value above the current one glides there (unless indeterminate); any other
    // value shows at once.
    void setDoubleValue(double v);

    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool on);

    // Starts the animation unless it runs already; stopAnimation ends it (nothing when none runs).
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }

    // Where the fill ends now (value units; follows the glide); the animation's phase in frames.
    double shownValue() const { return shown_; }
    int animationPhase() const { return phase_; }
    // One frame of the timer: advances the glide and the animation. Public for tests.
    void AdvanceFrame();

    // The fill of a determinate bar inside the track for a shown value (clamped to the range).
    static QRectF FillRect(const QRectF& track, double min, double max, double shown);

    QSize sizeHint() const override { return QSize(200, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateTimer();
    bool Gliding() const;

    double min_ = 0;
    double max_ = 100;
    double value_ = 0;
    double shown_ = 0;
    bool indeterminate_ = false;
    bool animating_ = false;
    int phase_ = 0;
    QTimer* timer_ = nullptr;
};
