/*
 * Builds bubble outlines as lists of plain steps in y-up coordinates and converts a finished list
 * to a painter path in one pass. The y axis is turned over only in that last conversion, so
 * everything before it, arc end points included, can reason in one system.
 */
#include "OutlinePath.h"

#include <QtMath>

#include <cmath>

OutlineStep OutlineStep::MoveTo(QPointF p)
{
    OutlineStep s;
    s.kind = Move;
    s.point = p;
    return s;
}

OutlineStep OutlineStep::LineTo(QPointF p)
{
    OutlineStep s;
    s.kind = Line;
    s.point = p;
    return s;
}

OutlineStep OutlineStep::ArcAround(QPointF center, double radius, double start, double end)
{
    OutlineStep s;
    s.kind = Arc;
    s.center = center;
    s.radius = radius;
    s.start = start;
    s.end = end;
    return s;
}

OutlineStep OutlineStep::Closing()
{
    OutlineStep s;
    s.kind = Close;
    return s;
}

QPointF PointOnCircle(const QPointF& center, double radius, double degrees)
{
    const double a = qDegreesToRadians(degrees);
    return center + QPointF(radius * std::cos(a), radius * std::sin(a));
}

QPointF OutlineStep::ArcStart() const { return PointOnCircle(center, radius, start); }
QPointF OutlineStep::ArcEnd() const { return PointOnCircle(center, radius, end); }

// A clockwise sweep is start minus end, wrapped into one turn: 180 to 90 gives 90, and 0 to 270
// gives -270, which becomes 90. Equal angles give 0, so one arc cannot draw a full circle.
double OutlineStep::Sweep() const
{
    double s = std::fmod(start - end, 360.0);
    if (s < 0) s += 360.0;
    return s;
}

// A rectangle's y-up origin is its bottom edge, so the height is subtracted too: y 10, height 20
// in a cell 50 high has its top at 20.
QRectF YDown(const QRectF& r, double cellHeight)
{
    return QRectF(r.x(), cellHeight - r.y() - r.height(), r.width(), r.height());
}

QPainterPath OutlinePainterPath(const std::vector<OutlineStep>& steps, double cellHeight)
{
    QPainterPath path;
    const auto down = [cellHeight](const QPointF& p) { return QPointF(p.x(), cellHeight - p.y()); };
    for (const OutlineStep& s : steps) {
        switch (s.kind) {
        case OutlineStep::Move: path.moveTo(down(s.point)); break;
        case OutlineStep::Line: path.lineTo(down(s.point)); break;
        case OutlineStep::Arc: {
            // Flipping y moves only the centre: Qt's angles turn counter-clockwise on screen, as the
            // y-up angles do, so a clockwise arc is a negative sweep in both.
            const QPointF c = down(s.center);
            const QRectF box(c.x() - s.radius, c.y() - s.radius, 2 * s.radius, 2 * s.radius);
            path.arcTo(box, s.start, -s.Sweep());
            break;
        }
        case OutlineStep::Close: path.closeSubpath(); break;
        }
    }
    return path;
}
