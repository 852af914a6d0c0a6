/*
 * Pads and checks time fields: "7" becomes "07", while empty or longer text stays as it is.
 */
#include "TimeFields.h"

#include "SheduleWindow.h"

QString PadTimeField(const QString& text) {
    return text.size() == 1 ? QStringLiteral("0") + text : text;
}

bool IsTimeField(const QString& text, int maximum) {
    return Protocol::IsTimeField(text.toStdString(), maximum);
}
