/*
 * Draws the book icon with vector paths in a 32-unit square, and renders that drawing into a
 * transparent 32 × 32 pixmap for app_icon.
 */
#include "app/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lumavex {

void paint_app_icon(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Two pages of an open book on a red cover.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(178, 34, 34));
    p.drawRoundedRect(QRectF(1, 5, 30, 23), 3, 3);
    p.setBrush(QColor(255, 250, 235));
    // The two pages mirror each other about x = 16, and the one-unit gap between 15.5 and 16.5
    // leaves the red cover showing as a spine.
    QPainterPath left;
    left.moveTo(4, 8);
    left.quadTo(10, 6, 15.5, 9);
    left.lineTo(15.5, 26);
    left.quadTo(10, 23, 4, 25);
    left.closeSubpath();
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(28, 8);
    right.quadTo(22, 6, 16.5, 9);
    right.lineTo(16.5, 26);
    right.quadTo(22, 23, 28, 25);
    right.closeSubpath();
    p.drawPath(right);
    // Lines of text.
    p.setPen(QPen(QColor(120, 120, 120), 1));
    // y takes 12, 15, 18 and 21, giving four text lines per page, each ending half a unit lower at
    // the spine.
    for (int y = 12; y <= 21; y += 3) {
        p.drawLine(QPointF(6, y), QPointF(13.5, y + 0.5));
        p.drawLine(QPointF(18.5, y + 0.5), QPointF(26, y));
    }
}

QIcon app_icon()
{
    QPixmap pixmap(32, 32);
    // The transparent fill keeps the corners outside the rounded cover see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paint_app_icon(p);
    p.end();
    return QIcon(pixmap);
}

} // namespace lumavex
