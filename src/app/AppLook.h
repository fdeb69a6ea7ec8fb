#pragma once
// The application's fixed look: its palette of colours, its fonts per edition, and the mapping of
// the y-up rectangles the drawing rules are written in to Qt's y-down painting.
//
// Every window is drawn in the same light palette whatever the desktop's theme, with the Fusion
// style, so that the application looks the same on every desktop and in the gallery.
//
//   ApplyApplicationLook(app, Configuration::shareInstance()->getLanguage());
//   painter.fillRect(rect, AppColor::SelectionBlue());
//   painter.fillRect(YUpRect(QRectF(0, 28, w, h - 34), height), ...);

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QStringList>

class QApplication;
class QPainter;
class QPainterPath;

// The colours of the controls (all opaque, sRGB). Every text colour reads at 4.5:1 or more on the
// backgrounds it is drawn on (white, the grey panels and rows, the progress frame and fill).
namespace AppColor {
inline QColor White() { return QColor(255, 255, 255); }
inline QColor PanelGrey() { return QColor(244, 245, 246); }       // grey panels and rows
inline QColor BoxLineGrey() { return QColor(197, 197, 197); }     // the line of a box
inline QColor BoxGrey() { return QColor(237, 237, 237); }         // the inside of a grey box
inline QColor ThumbLineGrey() { return QColor(225, 225, 225); }   // the line of a thumbnail box
inline QColor ThumbGrey() { return QColor(235, 235, 235); }       // the inside of a thumbnail box
inline QColor FrameGrey() { return QColor(222, 222, 222); }       // title boxes, progress frames
inline QColor SelectionBlue() { return QColor(168, 225, 254); }   // selected rows, progress fill
inline QColor TextBlue() { return QColor(0, 156, 255); }          // the progress indicator's blue
inline QColor ProgressText() { return QColor(0, 96, 160); }       // the text over a progress bar
inline QColor LinkBlue() { return QColor(0, 107, 224); }          // links (the site button)
inline QColor ActionBlue() { return QColor(0, 114, 186); }        // blue buttons and their links
inline QColor ActionBluePressed() { return QColor(0, 92, 150); }  // a blue button held down
inline QColor Text() { return QColor(51, 51, 51); }               // ordinary text
inline QColor SecondaryText() { return QColor(110, 110, 110); }   // times, captions, explanations
inline QColor DeletedRed() { return QColor(220, 0, 0); }          // texts of deleted records
inline QColor ReceivedBubble() { return QColor(228, 229, 235); }  // received message bubbles
inline QColor SentBubble() { return QColor(0, 240, 81); }         // sent message bubbles
inline QColor BubbleText() { return QColor(0, 0, 0); }            // texts on a bubble
inline QColor BubbleDeletedRed() { return QColor(160, 0, 0); }    // a deleted message's text and edge
}  // namespace AppColor

// The look of a message bubble on the SMS and the WeChat chat pages: grey for a received message,
// green for a sent one, dark text on both (at least 4.5:1 on either bubble, also in red). A
// deleted message shows by two things: its text is dark red, and its bubble has a dark red edge
// inside its outline, which also stands out from the white page without telling colours apart.
struct MessageBubbleLook {
    QColor fill;
    QColor text;
    QColor edge;  // invalid: no edge
};
MessageBubbleLook BubbleLook(bool sent, bool deleted);

// Fills the bubble's outline (given in the painter's coordinates) and strokes it in its own colour.
void FillMessageBubble(QPainter& painter, const QPainterPath& outline, const MessageBubbleLook& look);
// Draws a deleted message's edge: a band 2 wide inside the outline. Nothing for a live message.
// Drawn after what the bubble holds, so that nothing covers it.
void EdgeMessageBubble(QPainter& painter, const QPainterPath& outline, const MessageBubbleLook& look);

// The font families of an edition, first choice first: DejaVu Sans for Latin text in every
// edition, then Noto Sans CJK of the edition's script for the Han text it lacks (traditional
// Chinese for 2, simplified for every other number, English included).
QStringList EditionFontFamilies(qint64 edition);

// The application's font of an edition at a pixel size (sizes in the drawing rules are pixels).
QFont AppFont(qint64 edition, int pixelSize, bool bold = false);

// Sets the Fusion style, the light palette and the edition's font (13 pixels) on the application.
// Run once after the QApplication is made and again when the edition changes.
void ApplyApplicationLook(QApplication& app, qint64 edition);

// A rectangle given with its origin at the bottom left (y growing upwards) inside an area of the
// given height, as Qt paints it (origin top left, y growing downwards).
inline QRectF YUpRect(const QRectF& r, qreal areaHeight)
{
    return QRectF(r.x(), areaHeight - r.y() - r.height(), r.width(), r.height());
}
