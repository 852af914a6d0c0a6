#include "WindowFont.h"

#include <QApplication>

QFont WindowFont() {
    QFont font = QApplication::font();
    font.setPixelSize(11);
    // The layout was made for a narrow font; a condensed face keeps "воскресенье" inside the
    // weekday box where the platform has one.
    font.setStretch(QFont::SemiCondensed);
    return font;
}
