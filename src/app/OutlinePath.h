#pragma once
// Outlines of the message bubbles, worked out in a row cell's own y-up coordinates (origin bottom
// left, y growing upwards) and mapped to Qt's y-down painting (origin top left). Shared by the SMS
// and the WeChat conversation geometry, which build the outlines; this part only keeps the steps
// and turns them into a painter path.
//
//   std::vector<OutlineStep> steps = {OutlineStep::MoveTo(tip), OutlineStep::LineTo(base), ...,
//                                     OutlineStep::ArcAround(centre, 5, 180, 90), OutlineStep::Closing()};
//   painter.fillPath(OutlinePainterPath(steps, cellHeight), colour);
//   painter.drawText(YDown(textFrame, cellHeight), text);

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

// One step of an outline in y-up coordinates. Angles are in degrees, counter-clockwise from the x
// axis (0 along +x, 90 along +y). An arc runs clockwise from start to end (the angle decreasing)
// around center; when the outline has a current point, a straight line joins it to the arc's start.
struct OutlineStep {
    enum Kind { Move, Line, Arc, Close };
    Kind kind = Move;
    QPointF point;   // Move, Line
    QPointF center;  // Arc
    double radius = 0;
    double start = 0;
    double end = 0;

    static OutlineStep MoveTo(QPointF p);
    static OutlineStep LineTo(QPointF p);
    static OutlineStep ArcAround(QPointF center, double radius, double start, double end);
    static OutlineStep Closing();

    QPointF ArcStart() const;
    QPointF ArcEnd() const;
    // The arc's clockwise sweep in degrees, 0 <= sweep < 360.
    double Sweep() const;
};

// The point at `degrees` on the circle around center.
QPointF PointOnCircle(const QPointF& center, double radius, double degrees);

// A y-up rectangle of a cell `cellHeight` high as Qt paints it.
QRectF YDown(const QRectF& r, double cellHeight);

// The outline as a Qt path in the y-down painting coordinates of a cell `cellHeight` high.
QPainterPath OutlinePainterPath(const std::vector<OutlineStep>& steps, double cellHeight);
