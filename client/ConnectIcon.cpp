/*
 * Paints the two 16-pixel pictures of the connect button and puts them into one icon. Both share
 * DrawPlug over a round background and differ in colour, gap and cross; the icon's On and Off
 * states choose between them.
 */
#include "ConnectIcon.h"

#include <QPainter>
#include <QPixmap>

namespace {

constexpr int IconSize = 16;

void DrawPlug(QPainter& painter, int gap) {
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::black);
    // Left half with its two pins, right half with the socket; `gap` pulls them apart.
    painter.drawRect(1, 6, 2, 3);
    painter.drawRect(3, 5, 3, 5);
    // With gap 0 the pins end at 7 and the right half starts at 9; with gap 4 they end at 5,
    // inside the left half, and the right half starts at 11.
    painter.drawLine(6, 6, 7 - gap / 2, 6);
    painter.drawLine(6, 9, 7 - gap / 2, 9);
    painter.drawRect(9 + gap / 2, 5, 3, 5);
    painter.drawRect(12 + gap / 2, 6, 2, 3);
}

QPixmap Connected() {
    QPixmap pixmap(IconSize, IconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(QColor(60, 180, 75));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, IconSize - 1, IconSize - 1);
    DrawPlug(painter, 0);
    return pixmap;
}

QPixmap NotConnected() {
    QPixmap pixmap(IconSize, IconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(QColor(200, 200, 200));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, IconSize - 1, IconSize - 1);
    DrawPlug(painter, 4);
    // Drawn last so that the cross lies over the plug.
    painter.setPen(QPen(QColor(220, 30, 30), 2));
    painter.drawLine(3, 3, IconSize - 4, IconSize - 4);
    painter.drawLine(IconSize - 4, 3, 3, IconSize - 4);
    return pixmap;
}

} // namespace

QIcon ConnectIcon() {
    QIcon icon;
    icon.addPixmap(NotConnected(), QIcon::Normal, QIcon::Off);
    icon.addPixmap(Connected(), QIcon::Normal, QIcon::On);
    return icon;
}
