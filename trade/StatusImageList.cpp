/*
 * Paints sixteen small status pictures in code and keeps them ready for drawing. The constructor
 * gives paintImage a clear canvas for each index, and paintImage builds the picture from plain
 * lines and a few shared shapes: envelope, badge with a sign on it, arrow into a tray, corner
 * mark. Draw then only copies a finished image. The index is the sole link between a status and
 * its picture, so a case number must keep its meaning.
 */
#include "trade/StatusImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// An envelope outline in the given colour.
void envelope(QPainter &p, const QColor &fill)
{
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(fill);
    // Half-pixel coordinates centre the 1-pixel pen on whole pixels, which keeps the outline sharp
    // under antialiasing.
    p.drawRect(QRectF(1.5, 3.5, 13, 9));
    p.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(8, 9), QPointF(14.5, 3.5)}));
}

// A filled disc from 1.5 to 14.5, thus centred on 8,8, the point around which the signs are laid
// out. It has to be drawn first, or it would cover them.
void badge(QPainter &p, const QColor &fill)
{
    p.setPen(QPen(fill.darker(140), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
}

void tick(QPainter &p)
{
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)}));
}

void cross(QPainter &p, const QColor &colour, qreal width = 2)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
}

// An arrow pointing down into a tray (received).
void inArrow(QPainter &p, const QColor &colour)
{
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({QPointF(6, 1.5), QPointF(10, 1.5), QPointF(10, 6.5), QPointF(13, 6.5),
                             QPointF(8, 11), QPointF(3, 6.5), QPointF(6, 6.5)}));
    p.setPen(QPen(QColor(70, 70, 70), 1.5));
    p.drawPolyline(QPolygonF({QPointF(1.5, 10), QPointF(1.5, 14.5), QPointF(14.5, 14.5), QPointF(14.5, 10)}));
}

// A small mark in the lower right corner.
void cornerMark(QPainter &p, const QColor &fill)
{
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(fill);
    // Spans 9.5 to 15.5 both ways and is filled, so callers draw it last, over the main shape.
    p.drawEllipse(QRectF(9.5, 9.5, 6, 6));
}

// Pen and brush stay as the last shape left them, so a step that needs others sets them itself;
// the next image starts with a new painter.
void paintImage(QPainter &p, int index)
{
    switch (index) {
    case 0: // printed: a printer with a sheet
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(150, 150, 150));
        p.drawRect(QRectF(1.5, 6.5, 13, 6));
        p.setBrush(Qt::white);
        // Drawn after the body, which it overlaps from y 10.5 to 12.5, so that the sheet seems to
        // come out of the printer.
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
        p.setPen(QPen(QColor(40, 160, 40), 1));
        p.drawPoint(QPointF(12.5, 8.5));
        break;
    case 1: // spare: a plain sheet
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        break;
    case 2: // in the outbox
        envelope(p, QColor(255, 225, 110));
        break;
    case 3: // sent
        envelope(p, QColor(255, 225, 110));
        p.setPen(QPen(QColor(20, 140, 20), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 13), QPointF(14, 13));
        p.drawLine(QPointF(11.5, 10.5), QPointF(14, 13));
        p.drawLine(QPointF(11.5, 15.5), QPointF(14, 13));
        break;
    case 4: // receipt confirmed
        badge(p, QColor(30, 160, 50));
        tick(p);
        break;
    case 5: // sending failed
        badge(p, QColor(210, 30, 30));
        cross(p, Qt::white);
        break;
    case 6: // the confirmation reports an error
        badge(p, QColor(240, 140, 0));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 4.5), QPointF(8, 8.5));
        // With the round 2-pixel pen a single point becomes the dot under the stroke, giving an
        // exclamation mark.
        p.drawPoint(QPointF(8, 11.5));
        break;
    case 7: // deletion confirmed
        badge(p, QColor(120, 120, 120));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        break;
    case 8: // received as original
        inArrow(p, QColor(40, 110, 220));
        break;
    case 9: // test message: a flask
        p.setPen(QPen(QColor(110, 40, 160), 1));
        p.setBrush(QColor(190, 140, 230));
        p.drawPolygon(QPolygonF({QPointF(6, 1.5), QPointF(10, 1.5), QPointF(10, 6), QPointF(14, 14.5),
                                 QPointF(2, 14.5), QPointF(6, 6)}));
        break;
    case 10: // spare: an empty circle
        p.setPen(QPen(QColor(120, 120, 120), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        break;
    case 11: // received as correction
        // The same arrow serves indexes 8, 11, 12 and 15; only the corner mark's colour, or its
        // absence, tells them apart.
        inArrow(p, QColor(40, 110, 220));
        cornerMark(p, QColor(240, 200, 0));
        break;
    case 12: // received as replacement
        inArrow(p, QColor(40, 110, 220));
        cornerMark(p, QColor(30, 160, 50));
        break;
    case 13: // a confirmation reply waits in the outbox
        envelope(p, QColor(255, 225, 110));
        cornerMark(p, QColor(40, 110, 220));
        break;
    case 14: // spare: an empty square
        p.setPen(QPen(QColor(120, 120, 120), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        break;
    case 15: // received as deletion
        inArrow(p, QColor(40, 110, 220));
        cornerMark(p, QColor(210, 30, 30));
        break;
    default:
        break;
    }
}

} // namespace

TStatusImageList::TStatusImageList()
{
    m_images.reserve(ImageCount);
    for (int i = 0; i < ImageCount; ++i) {
        QImage image(ImageSize(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before painting.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paintImage(p, i);
        p.end();
        m_images.push_back(image);
    }
}

void TStatusImageList::Draw(QPainter &painter, const QPoint &topLeft, int index) const
{
    // Checked before the cast, as -1 would turn into a huge unsigned index; 0 to 15 pass, 16 is
    // ignored. Image, by contrast, throws through at().
    if (index < 0 || index >= Count()) return;
    painter.drawImage(topLeft, m_images[std::size_t(index)]);
}
