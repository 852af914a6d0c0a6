#pragma once

#include <QListWidget>

// Lines of the schedule list whose deletion has been asked for: they stay until the service's
// "shd" echo removes them, greyed and no longer selectable, so "-" acts once per line.
void MarkDeleting(QListWidgetItem& item);
bool IsDeleting(const QListWidgetItem& item);

// The service's index of the entry shown at `row`: the service deletes the entries already
// asked for before it reads the next command.
int SheduleIndex(const QListWidget& list, int row);
