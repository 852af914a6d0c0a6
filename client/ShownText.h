#pragma once

#include <QString>

#include <string_view>

// Bytes from the service as the window shows them, decoded as UTF-8. A text the client cut to
// its limit may end inside a letter; that piece is left out rather than shown as a broken sign.
QString ShownText(std::string_view bytes, bool cut);
