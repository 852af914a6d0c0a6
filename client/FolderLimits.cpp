/*
 * Checks folder names against a length limit counted in bytes, not letters: a Cyrillic letter
 * takes two in UTF-8. A name of exactly `limit` bytes fits.
 */
#include "FolderLimits.h"

#include "Messages.h"

std::size_t FolderChangeLimit() {
    return Protocol::ServiceArgumentLimit(Protocol::CmdFolderChange);
}

std::optional<QString> FolderTooLong(const QByteArray& name, const QString& shown,
                                     std::size_t limit) {
    if (static_cast<std::size_t>(name.size()) <= limit)
        return std::nullopt;
    return QStringLiteral("название папки длиннее %1 байт, служба его не примет:").arg(limit) +
           QStringLiteral("\n\r") + shown;
}
