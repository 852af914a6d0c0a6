#pragma once

#include <QString>

// A field of one character gets a "0" in front of it.
QString PadTimeField(const QString& text);

// Exactly two decimal digits whose value is at most `maximum`.
bool IsTimeField(const QString& text, int maximum);
