#pragma once

#include <QByteArray>
#include <QListWidget>

// Folder names are kept as the exact bytes the service sent, so that they go back unchanged;
// the list shows them as `shown`, decoded as UTF-8.
void AddFolderItem(QListWidget& list, const QByteArray& name, const QString& shown);
QByteArray FolderBytes(const QListWidgetItem& item);
