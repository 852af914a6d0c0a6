/*
 * Stores a folder's raw bytes in the list item's user data beside its caption, so reading them
 * back never re-encodes the shown text.
 */
#include "FolderItems.h"

namespace {
constexpr int BytesRole = Qt::UserRole;
}

void AddFolderItem(QListWidget& list, const QByteArray& name, const QString& shown) {
    auto* item = new QListWidgetItem(shown, &list);
    item->setData(BytesRole, name);
}

QByteArray FolderBytes(const QListWidgetItem& item) {
    return item.data(BytesRole).toByteArray();
}
