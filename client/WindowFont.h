#pragma once

#include <QFont>

// The windows were laid out for a small, narrow 8-point font: the platform's default sans at
// 11 pixels, condensed where possible, keeps the captions inside their controls.
QFont WindowFont();
