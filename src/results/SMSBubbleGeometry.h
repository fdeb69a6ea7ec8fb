#pragma once
// The geometry of a conversation row: how high a row is, how wide its text is taken to be, where
// the text and the bubble lie and the bubble's outline with its tail. Pure functions, no drawing.
//
// Rectangles and points are in the row cell's own coordinates with the origin at its bottom left
// and y growing upwards (y-up); OutlinePainterPath and YDown (OutlinePath.h) map them to Qt's
// painting (origin top left, y growing downwards). A rectangle is (x, y, width, height).
//
// A message's text frame is as wide and as high as its text laid out in the bubble font (measured
// by the caller: SMSConversationView.h), at most SMSWrapWidth wide; its row is 20 higher than the
// text. Time rows are estimated from fixed widths per character instead: a Han character
// (U+4E01..U+9FFE) counts 20, any other UTF-16 unit 11.
//
//   const QSizeF text = ...;                                   // laid out at SMSWrapWidth(width)
//   const double height = SMSMessageRowHeight(text.height());
//   const SMSCellLayout cell = LayoutSMSCell(row.Alignment, row.nType, text.width(), {0, 0, width, height});
//   if (cell.HasBubble) painter.drawPath(OutlinePainterPath(MakeBubble(cell.Bubble, 5, cell.TailPosition), height));

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringView>

#include <vector>

#include "app/OutlinePath.h"

// The widest a message's text is laid out in a cell `cellWidth` wide: 370, less where the cell is
// too narrow for a bubble that wide with its margins and tail (then the cell width less 35, which
// keeps a sent bubble 10 from the cell's left edge), never below 60.
double SMSWrapWidth(double cellWidth);

// The height of a message row whose text, laid out, is `textHeight` high: 10 above and 10 below
// its text frame.
double SMSMessageRowHeight(double textHeight);

// A message's text as its bubble shows it: at most its first kShownTextLimit characters, with "…"
// when cut (ShownText.h), and every line break (\r\n, \r or \n) starts a new line (it becomes
// U+2028, the line separator that text layout breaks at).
QString SMSShownText(QStringView text);

// The row height of a time row: 40 for one line, 18 more for every line feed and for every
// 370 of running width beyond the first (a line feed adds a line but does not start the width
// anew). 18 Han characters give 40, 19 give 58.
float SMSRowHeight(QStringView text);

// The width of a time row's text: the sum of the character widths (a line feed counts 11), at most 370.
float SMSTextWidth(QStringView text);

// Where the bubble's tail points.
enum SMSTailPosition { SMSTAIL_LEFT = 2, SMSTAIL_RIGHT = 4 };

struct SMSCellLayout {
    QRectF TextFrame;  // the text's frame
    bool HasBubble = false;
    QRectF Bubble;  // the bubble's rectangle (without its tail)
    int TailPosition = SMSTAIL_LEFT;
};

// The layout of a row in a cell with frame `cell` (its position inside the row, and its size) for a
// text of width w. Received messages (alignment 0) sit on the left in a bubble with its tail on the
// left, sent ones (1) on the right with the tail on the right; a time row (any other alignment) is
// a label without a bubble, on the left when its nType is 0, else on the right.
SMSCellLayout LayoutSMSCell(quint64 alignment, qint32 nType, float w, const QRectF& cell);

// The bubble outline around rectangle r with corners of radius `corner` (at most half the shorter
// side; none when 0 or less) and a triangular tail: base 10 high on the left (SMSTAIL_LEFT) or
// right edge, tip 10 outside it. Up to 30 high the base sits in the middle of the side; taller
// bubbles have it near the bottom, one point higher per 30 of height, at most 10. The outline runs
// clockwise from the tip.
std::vector<OutlineStep> MakeBubble(const QRectF& r, double corner, int position);
