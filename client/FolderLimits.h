#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

// The longest folder name, in bytes, that the service reads whole in "fcu" (for "sha" it is
// Protocol::SheduleFolderNameLimit). A longer name would reach it cut and name another folder.
std::size_t FolderChangeLimit();

// The message that refuses a folder name longer than `limit` bytes; nothing when it fits.
std::optional<QString> FolderTooLong(const QByteArray& name, const QString& shown,
                                     std::size_t limit);
