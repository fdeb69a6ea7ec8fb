#pragma once
// A button drawn as a picture: its normal picture, and its pressed picture while it is held down.
// Its size is the normal picture's natural size.
//
//   auto* button = new ImageButton(bar);
//   button->SetImages("deviceSalvane_2_button.png", "deviceSalvane_2_button.png");

#include <QAbstractButton>
#include <QString>

class ImageButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ImageButton(QWidget* parent = nullptr);

    void SetImages(const QString& normal, const QString& pressed);
    QString normalImage() const { return normal_; }
    QString pressedImage() const { return pressed_; }
    // The picture drawn now.
    QString shownImage() const { return isDown() ? pressed_ : normal_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString normal_;
    QString pressed_;
};
