#pragma once
// A thin vertical scroller laid over the right edge of a scroll area in place of the area's own
// one: it hides the area's vertical scroll bar, mirrors its range, page and position, scrolls the
// area when dragged, shows itself whenever its position changes and fades out 0.6 s later unless
// the mouse rests on it. No track is drawn; the knob is a translucent dark bar, darker under the
// mouse.
//
//   auto* scroller = new RMSecondaryScroller(area);  // a child of the area: kept at its right edge
//   scroller->setObservedScrollView(area);
//
// Positions are those of the area's own scroll bar (pixels of the content), so a value of v in
// 0..1 (setFloatValue) scrolls the content to ceil(content height - view height) * v. The area is
// not owned: when it goes, the scroller scrolls nothing. Main thread only.

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>

class QTimer;
class QVariantAnimation;

class RMSecondaryScroller : public QScrollBar {
    Q_OBJECT

public:
    static constexpr int kFadeDelayMs = 600;
    static constexpr int kFadeMs = 250;

    explicit RMSecondaryScroller(QWidget* parent = nullptr);
    ~RMSecondaryScroller() override;

    // Serves that area from now on (the one before is left alone, its scroll bar shown again).
    void setObservedScrollView(QAbstractScrollArea* area);
    QAbstractScrollArea* observedScrollView() const { return observed_; }

    // Whether the observed area's own vertical scroll bar is hidden (on by default).
    void setHideObservedScrollViewScrollers(bool hide);
    bool hideObservedScrollViewScrollers() const { return hideObserved_; }

    // The position as a share of the range, 0..1; setting it scrolls the area.
    double floatValue() const;
    void setFloatValue(double v);

    // Starts fading out now.
    void fadeOut();
    double opacity() const { return opacity_; }
    bool isHovered() const { return hovered_; }
    bool fadePending() const;

    // The frame a scroller takes in a given frame: the standard width at its right edge.
    static QRect PlaceAtRightEdge(const QRect& frame, int standardWidth);
    // Where the content is scrolled to for a value of 0..1.
    static double ScrollPositionFor(double v, double contentHeight, double viewHeight);
    // The knob in a scroller of that size (empty when there is nothing to scroll).
    static QRect KnobRect(const QSize& size, int minimum, int maximum, int pageStep, int value);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Mirror();
    void Reveal();
    void PlaceOverParent();
    int ValueAt(int y) const;

    QPointer<QAbstractScrollArea> observed_;
    QMetaObject::Connection rangeConnection_;
    QMetaObject::Connection valueConnection_;
    bool hideObserved_ = true;
    bool mirroring_ = false;
    bool hovered_ = false;
    bool fadingOutDelayed_ = false;
    double opacity_ = 0;
    int dragOffset_ = -1;  // where the knob was grabbed, -1 while not dragging
    QTimer* fadeOutTimer_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
};
