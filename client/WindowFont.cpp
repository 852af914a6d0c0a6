#include "WindowFont.h"

#include <QApplication>

QFont WindowFont() {
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}
