/*
 * Shows progress with two stacked children, a fill whose width is the progress and a label centred
 * over it. setProgress and ShowTitle set fillFraction_, and PlaceChildren turns that into
 * geometry. A resize calls PlaceChildren alone, so the fill keeps its share of the new width
 * without a new value. The other methods use both children unchecked, which is why the constructor
 * runs ZZInit.
 */
#include "ZZProgressView.h"

#include "AppLook.h"
#include "NSLanguageText.h"

#include <QLabel>
#include <QPainter>

#include <cmath>

namespace {

// A line one pixel high along the top and bottom edges in frame grey, the inside in `inside`.
void PaintBar(QPainter& p, const QRect& r, const QColor& inside)
{
    // Grey covers everything first and the inside then leaves one row free at each edge: a height
    // of 30 gives 28 rows inside, a height of 2 or less stays all grey.
    p.fillRect(r, AppColor::FrameGrey());
    const QRect in(r.x(), r.y() + 1, r.width(), r.height() - 2);
    if (in.height() > 0 && in.width() > 0) p.fillRect(in, inside);
}

}  // namespace

NSProgressBlueColorView::NSProgressBlueColorView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NSProgressBlueColorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintBar(p, rect(), AppColor::SelectionBlue());
}

ZZProgressView::ZZProgressView(QWidget* parent) : QWidget(parent) { ZZInit(); }

void ZZProgressView::ZZInit()
{
    if (!fill_) fill_ = new NSProgressBlueColorView(this);
    if (!scanningText_) {
        scanningText_ = new QLabel(this);
        scanningText_->setTextFormat(Qt::PlainText);
        scanningText_->setAlignment(Qt::AlignCenter);
        scanningText_->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont font = scanningText_->font();
        font.setPixelSize(15);
        scanningText_->setFont(font);
        QPalette palette = scanningText_->palette();
        palette.setColor(QPalette::WindowText, AppColor::ProgressText());
        scanningText_->setPalette(palette);
        scanningText_->raise();  // above the fill
    }
    fill_->show();
    scanningText_->show();
    // The maximum comes first because setProgress clamps to it and skips text and fill unless it
    // is above 0.
    setTotatProgress(100);
    setProgress(0, NSLanguageText::TitleText("ScanStarting"));
    PlaceChildren();
}

void ZZProgressView::InitProgressTitle()
{
    scanningText_->show();
    scanningText_->setText(QString());
}

void ZZProgressView::ShowTitle(const QString& text)
{
    scanningText_->show();
    scanningText_->setText(text);
    fProgress_ = 0;
    fillFraction_ = 0;
    PlaceChildren();
}

void ZZProgressView::setProgress(double value, const QString& text)
{
    // NaN fails every comparison, so it would pass both clamps below.
    if (std::isnan(value)) value = 0;
    fProgress_ = value;
    // Clamping to the maximum before 0 makes a negative maximum end at 0: with -5, a value of 3
    // becomes -5, then 0.
    if (fProgress_ > fTotatProgress_) fProgress_ = fTotatProgress_;
    if (fProgress_ < 0) fProgress_ = 0;
    if (!(fTotatProgress_ > 0)) return;
    scanningText_->setText(ProgressText(text, fProgress_));
    fillFraction_ = fProgress_ / fTotatProgress_;
    PlaceChildren();
}

void ZZProgressView::setTotatProgress(double maximum) { fTotatProgress_ = maximum; }

QString ZZProgressView::text() const { return scanningText_->text(); }

int ZZProgressView::fillWidth() const { return fill_->width(); }

QString ZZProgressView::ProgressText(const QString& text, double value)
{
    // Cutting instead of rounding keeps 99.9 at 99, so the text does not reach 100 early.
    const double whole = std::isfinite(value) ? std::trunc(value) : 0;
    return text + QStringLiteral(" (") + QString::number(whole, 'f', 0) + QStringLiteral("％)");
}

int ZZProgressView::FillWidth(int barWidth, double value, double maximum)
{
    // Written as negated comparisons so that NaN also gives 0. Otherwise the share is capped at 1
    // and rounded to a whole pixel: 42.7 of 100 on a 600 pixel bar is 256.2, so 256.
    if (!(maximum > 0) || !(value > 0) || barWidth <= 0) return 0;
    const double fraction = std::min(value / maximum, 1.0);
    return static_cast<int>(std::lround(barWidth * fraction));
}

void ZZProgressView::PlaceChildren()
{
    fill_->setGeometry(0, 0, FillWidth(width(), fillFraction_, 1.0), height());
    // The text is one line, centred on the bar, over its whole width.
    const int lineHeight = std::max(20, scanningText_->sizeHint().height());
    scanningText_->setGeometry(0, (height() - lineHeight) / 2, width(), lineHeight);
}

void ZZProgressView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintBar(p, rect(), AppColor::White());
}

void ZZProgressView::resizeEvent(QResizeEvent*) { PlaceChildren(); }
