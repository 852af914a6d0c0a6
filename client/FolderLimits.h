#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

// The longest folder names, in bytes, that the service reads whole: in "fcu", and in the
// folder field of "sha". A longer name would reach it cut and name another folder.
std::size_t FolderChangeLimit();
std::size_t SheduleFolderNameLimit();

// The message that refuses a folder name longer than `limit` bytes; nothing when it fits.
std::optional<QString> FolderTooLong(const QByteArray& name, const QString& shown,
                                     std::size_t limit);
