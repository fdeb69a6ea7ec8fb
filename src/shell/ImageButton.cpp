/*
 * Shows one of two pictures by the pressed state, stretched to a fixed size that SetImages takes
 * from the normal picture.
 */
#include "ImageButton.h"

#include <QPainter>

#include "app/AppImages.h"

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void ImageButton::SetImages(const QString& normal, const QString& pressed)
{
    // Compared before normal_ is overwritten, so the layout is disturbed only when the size
    // differs.
    const bool resized = AppImageSize(normal) != AppImageSize(normal_);
    normal_ = normal;
    pressed_ = pressed;
    if (resized) {
        setFixedSize(sizeHint());
        updateGeometry();
    }
    update();
}

QSize ImageButton::sizeHint() const
{
    const QSize size = AppImageSize(normal_);
    // Without a valid picture size the button shrinks to nothing.
    return size.isValid() ? size : QSize(0, 0);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap picture = AppPixmap(shownImage(), size());
    if (!picture.isNull()) painter.drawPixmap(rect(), picture);
}
