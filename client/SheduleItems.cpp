/*
 * Makes the text of schedule lines and tracks those awaiting deletion. The mark lives in the
 * item's own data, where SheduleIndex finds it to turn a shown row into the service's index.
 */
#include "SheduleItems.h"

#include "Integer.h"
#include "Shedule.h"

namespace {
constexpr int DeletingRole = Qt::UserRole + 1;
}

std::string SheduleItemText(std::string_view argument) {
    try {
        return Protocol::SheduleDisplayLine(argument);
    } catch (const Protocol::ConvertError&) {
        // A weekday of 9 is shown as "??"; the rest of the line as it came.
        std::string readable(argument.substr(0, Protocol::SheduleArgumentLimit));
        // The first character is the weekday; an empty argument becomes "9" alone.
        if (readable.empty())
            readable = "9";
        else
            readable.front() = '9';
        return Protocol::SheduleDisplayLine(readable);
    }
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
    // With rows 0 and 2 marked, row 3 has index 1.
    for (int above = 0; above < row; ++above)
        if (IsDeleting(*list.item(above)))
            --index;
    return index;
}
