/*
 * Sets the application-wide style, palette and font, and supplies the colours and painting steps
 * for message bubbles. ApplyApplicationLook takes its font from AppFont, which gets its fallback
 * list from EditionFontFamilies. For a bubble, BubbleLook picks the colours, FillMessageBubble
 * paints the body, and EdgeMessageBubble must come after it, or the fill would cover the edge.
 */
#include "AppLook.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPalette>
#include <QStyleFactory>

QStringList EditionFontFamilies(qint64 edition)
{
    // Latin text is drawn by a Latin family in every edition: a CJK family draws punctuation such
    // as the apostrophe and quotes at full width, which tears English words apart. Han text is
    // not in the Latin family and falls to the CJK family of the edition's script.
    const QString cjk = edition == 2 ? QStringLiteral("Noto Sans CJK TC") : QStringLiteral("Noto Sans CJK SC");
    return {QStringLiteral("DejaVu Sans"), cjk};
}

QFont AppFont(qint64 edition, int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies(EditionFontFamilies(edition));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void ApplyApplicationLook(QApplication& app, qint64 edition)
{
    // The factory returns null for a style it does not have, and the current style then stays.
    // QApplication takes ownership of the new one.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);

    QPalette p;
    const QColor text = AppColor::Text();
    p.setColor(QPalette::Window, AppColor::White());
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, AppColor::White());
    p.setColor(QPalette::AlternateBase, AppColor::PanelGrey());
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, AppColor::PanelGrey());
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, AppColor::SelectionBlue());
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::ToolTipBase, AppColor::White());
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, AppColor::SecondaryText());
    p.setColor(QPalette::Link, AppColor::LinkBlue());
    // The calls above set a role for every colour group, so these Disabled overrides have to
    // follow them.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(160, 160, 160));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(160, 160, 160));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(160, 160, 160));
    app.setPalette(p);

    app.setFont(AppFont(edition, 13));
}

MessageBubbleLook BubbleLook(bool sent, bool deleted)
{
    MessageBubbleLook look;
    look.fill = sent ? AppColor::SentBubble() : AppColor::ReceivedBubble();
    look.text = deleted ? AppColor::BubbleDeletedRed() : AppColor::BubbleText();
    // Otherwise the edge is left as constructed; EdgeMessageBubble draws nothing for an invalid
    // colour.
    if (deleted) look.edge = AppColor::BubbleDeletedRed();
    return look;
}

void FillMessageBubble(QPainter& painter, const QPainterPath& outline, const MessageBubbleLook& look)
{
    painter.fillPath(outline, look.fill);
    // The pen is centred on the outline, so the body reaches half a unit beyond it.
    painter.strokePath(outline, QPen(look.fill, 1));
}

void EdgeMessageBubble(QPainter& painter, const QPainterPath& outline, const MessageBubbleLook& look)
{
    if (!look.edge.isValid()) return;
    constexpr qreal kEdgeWidth = 2;
    QPainterPathStroker stroker;
    // A stroke is centred on its path: 4 wide puts 2 on each side, and the intersection with the
    // outline keeps just the inner 2, so the edge never widens the bubble.
    stroker.setWidth(2 * kEdgeWidth);
    stroker.setJoinStyle(Qt::MiterJoin);
    painter.fillPath(stroker.createStroke(outline).intersected(outline), look.edge);
}
