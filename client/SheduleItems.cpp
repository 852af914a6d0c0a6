#include "SheduleItems.h"

namespace {
constexpr int DeletingRole = Qt::UserRole + 1;
}

void MarkDeleting(QListWidgetItem& item) {
    item.setData(DeletingRole, true);
    item.setFlags(item.flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
}

bool IsDeleting(const QListWidgetItem& item) {
    return item.data(DeletingRole).toBool();
}

int SheduleIndex(const QListWidget& list, int row) {
    int index = row;
    for (int above = 0; above < row; ++above)
        if (IsDeleting(*list.item(above)))
            --index;
    return index;
}
