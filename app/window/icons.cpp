/*
 * Draws small button pictures with QPainter onto transparent 16x16 pixmaps and packs them into a
 * QIcon. Each icon has two cells: dark ink over a fill chosen per picture for the normal state,
 * and grey over light grey for the disabled state.
 */
#include "app/window/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace app {
namespace {

QPixmap drawCell(ButtonPicture picture, const QColor& ink, const QColor& fill) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen and brush set here outline and fill every shape. Exit and Preview then switch to a
    // heavier 1.6 pen for their lines, and Preview drops the brush so the magnifier stays hollow
    // over the page.
    p.setPen(QPen(ink, 1.2));
    p.setBrush(fill);
    switch (picture) {
    case ButtonPicture::Play: {
        QPainterPath tri;
        tri.moveTo(4, 2.5);
        tri.lineTo(13.5, 8);
        tri.lineTo(4, 13.5);
        tri.closeSubpath();
        p.drawPath(tri);
        break;
    }
    case ButtonPicture::Stop:
        p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1.5, 1.5);
        break;
    case ButtonPicture::Exit:
        p.drawRect(QRectF(2.5, 1.5, 7, 13)); // door
        p.setPen(QPen(ink, 1.6));
        p.drawLine(QPointF(8, 8), QPointF(14.5, 8)); // arrow out of it
        p.drawLine(QPointF(12, 5.5), QPointF(14.5, 8));
        p.drawLine(QPointF(12, 10.5), QPointF(14.5, 8));
        break;
    case ButtonPicture::Preview:
        p.drawRect(QRectF(3.5, 1.5, 9, 12)); // page
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 1.6));
        p.drawEllipse(QPointF(9.5, 9.5), 3, 3); // magnifier
        p.drawLine(QPointF(11.7, 11.7), QPointF(15, 15));
        break;
    }
    // The painter must be done with the pixmap before it is copied out; it ends when p goes out of
    // scope at return.
    return pm;
}

} // namespace

QIcon buttonIcon(ButtonPicture picture) {
    // One fill per ButtonPicture, indexed by the enum's value, so this order must follow Play,
    // Stop, Exit, Preview, and a new picture needs its fill at the same position.
    static const QColor kFills[] = {QColor(0x2e, 0x9e, 0x4f), QColor(0xc0, 0x39, 0x2b),
                                    QColor(0xf3, 0xe5, 0xc0), QColor(0xff, 0xff, 0xff)};
    const QColor fill = kFills[static_cast<int>(picture)];
    QIcon icon;
    icon.addPixmap(drawCell(picture, QColor(0x30, 0x30, 0x30), fill), QIcon::Normal);
    // The disabled cell ignores the fill table: every picture is greyed the same way.
    icon.addPixmap(drawCell(picture, QColor(0xa0, 0xa0, 0xa0), QColor(0xe0, 0xe0, 0xe0)), QIcon::Disabled);
    return icon;
}

} // namespace app
