#pragma once

#include <QFont>

// The windows were laid out for a small 8-point sans font; the platform's default sans at
// 11 pixels keeps the captions inside their controls.
QFont WindowFont();
