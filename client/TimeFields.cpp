#include "TimeFields.h"

QString PadTimeField(const QString& text) {
    return text.size() == 1 ? QStringLiteral("0") + text : text;
}

bool IsTimeField(const QString& text, int maximum) {
    // Signs, blanks and hexadecimal prefixes are refused: the service and the display line
    // expect two decimal digits.
    if (text.size() != 2)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return text.toInt() <= maximum;
}
