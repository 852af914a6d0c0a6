#include "FolderItems.h"

namespace {
constexpr int BytesRole = Qt::UserRole;
}

void AddFolderItem(QListWidget& list, const QByteArray& name) {
    auto* item = new QListWidgetItem(QString::fromUtf8(name), &list);
    item->setData(BytesRole, name);
}

QByteArray FolderBytes(const QListWidgetItem& item) {
    return item.data(BytesRole).toByteArray();
}
