#pragma once

#include <QListWidget>

#include <string>
#include <string_view>

// The line shown for a "sha" argument. An entry whose weekday is no number keeps its line,
// shown with "??" like a weekday outside the table, so that each line stays the service's
// entry of the same index.
std::string SheduleItemText(std::string_view argument);

// Lines of the schedule list whose deletion has been asked for: they stay until the service's
// "shd" echo removes them, greyed and no longer selectable, so "-" acts once per line.
void MarkDeleting(QListWidgetItem& item);
bool IsDeleting(const QListWidgetItem& item);

// The service's index of the entry shown at `row`: the service deletes the entries already
// asked for before it reads the next command.
int SheduleIndex(const QListWidget& list, int row);
