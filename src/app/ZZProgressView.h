#pragma once
// The results page's scan progress bar: a white track with a thin grey line at its top and bottom
// edges, a light-blue fill growing from the left in proportion to value / maximum, and one line of
// blue status text centred on the bar, "text (N％)" with N the whole part of the value.
//
// Main thread only; the results page drives it from its progress timer:
//
//   bar->InitProgressTitle();                                 // at scan start: empty text
//   bar->setProgress(0, NSLanguageText::TitleText("ScanStarting"));
//   bar->setTotatProgress(100);  bar->setProgress(42.7, text);   // "text (42％)", fill 42.7 %
//   bar->ShowTitle(NSLanguageText::TitleText("ScanStop"));  // the text alone, fill emptied
//
// The value is kept between 0 and the maximum. With a maximum of 0 or less, setProgress stores the
// value (then 0) and leaves text and fill as they are. ZZInit may run again at any time: it keeps
// the one fill and the one text and resets them to the start state.

#include <QWidget>

class QLabel;

// The fill: painted only.
class NSProgressBlueColorView : public QWidget {
    Q_OBJECT

public:
    explicit NSProgressBlueColorView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ZZProgressView : public QWidget {
    Q_OBJECT

public:
    explicit ZZProgressView(QWidget* parent = nullptr);

    // Builds the fill and the text when missing; maximum 100, value 0, text "ScanStarting (0％)".
    void ZZInit();
    // Shows an empty text; value, maximum and fill stay.
    void InitProgressTitle();
    // Shows the text as given (no percentage); value 0 and an empty fill.
    void ShowTitle(const QString& text);
    // Stores the value (kept within 0..maximum); with a maximum above 0, shows "text (N％)" and
    // sizes the fill.
    void setProgress(double value, const QString& text);
    // Stores the maximum; the fill follows at the next setProgress.
    void setTotatProgress(double maximum);
    double getProgress() const { return fProgress_; }
    double getTotatProgress() const { return fTotatProgress_; }

    QString text() const;
    int fillWidth() const;
    NSProgressBlueColorView* fillView() const { return fill_; }
    QLabel* textLabel() const { return scanningText_; }

    // "text (N％)" for a value (its whole part, toward zero).
    static QString ProgressText(const QString& text, double value);
    // The fill's width in a bar of that width.
    static int FillWidth(int barWidth, double value, double maximum);

    QSize sizeHint() const override { return QSize(600, 30); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceChildren();

    double fProgress_ = 0;
    double fTotatProgress_ = 100;
    double fillFraction_ = 0;  // of the bar's width, from the last setProgress or ShowTitle
    NSProgressBlueColorView* fill_ = nullptr;
    QLabel* scanningText_ = nullptr;
};
