/*
 * Adds and deletes schedule entries on the service. Adding copies the known folders into the
 * dialog, checks the choice against the folder limit and the listed windows, then sends one "sha"
 * line; deleting sends "shd" with an index. Neither inserts or removes a row of lbShedule itself:
 * that happens in ApplyLine when the service answers. The list is therefore also the source for
 * the conflict check, which reads times back out of the display text.
 */
#include "Unit1.h"

#include "ErrorBox.h"
#include "FolderItems.h"
#include "FolderLimits.h"
#include "Integer.h"
#include "Shedule.h"
#include "SheduleItems.h"
#include "SheduleWindow.h"
#include "uShedule.h"

#include <cassert>

void TForm1::SpeedButton1Click() {
    assert(fShedule);
    RunGuarded(this, [this] {
        if (!cl.Connected())
            return;
        // The dialog object is reused, so its list is refilled from the main window at each
        // opening, with both bytes and text of each folder.
        fShedule->ListBox1->clear();
        for (int row = 0; row < lbPlayLists->count(); ++row)
            AddFolderItem(*fShedule->ListBox1, FolderBytes(*lbPlayLists->item(row)),
                          lbPlayLists->item(row)->text());
        // Preselects a folder so that accepting at once has a choice; with no folders the
        // selection stays empty and nothing is sent.
        if (fShedule->ListBox1->count() > 0)
            fShedule->ListBox1->setCurrentRow(0);

        if (fShedule->exec() != QDialog::Accepted)
            return;
        const auto selected = fShedule->ListBox1->selectedItems();
        if (selected.isEmpty())
            return;

        const auto folder = FolderBytes(*selected.front());
        if (const auto refusal =
                FolderTooLong(folder, selected.front()->text(), Protocol::SheduleFolderNameLimit)) {
            ShowMessageBox(this, *refusal);
            return;
        }
        // The combo box position itself is the weekday number, and FindSheduleConflict uses it as
        // the index into DayAbbrev.
        const QString day = QString::number(fShedule->ComboBox1->currentIndex());
        // Joined without a separator, to match what FindSheduleConflict cuts from a line: "09" and
        // "30" give "0930".
        const QString start = fShedule->Edit1->text() + fShedule->Edit2->text();
        const QString end = fShedule->Edit3->text() + fShedule->Edit4->text();
        if (const auto conflict = FindSheduleConflict(day, start, end)) {
            ShowMessageBox(this,
                           QStringLiteral("указанное время попадает в существующий интервал:") +
                               QStringLiteral("\n\r") + *conflict);
            return;
        }
        const auto argument = Protocol::ComposeShedule(
            day.toStdString(), start.toStdString(), end.toStdString(),
            std::string_view(folder.constData(), static_cast<std::size_t>(folder.size())));
        cl.WriteLn("sha " + QByteArray::fromStdString(argument));
    });
}

void TForm1::SpeedButton2Click() {
    RunGuarded(this, [this] {
        const auto selected = lbShedule->selectedItems();
        if (selected.isEmpty() || !cl.Connected())
            return;
        auto& item = *selected.front();
        // SheduleIndex turns the row into the index to send, before MarkDeleting changes the item.
        cl.WriteLn("shd " + QByteArray::number(SheduleIndex(*lbShedule, lbShedule->row(&item))));
        MarkDeleting(item);
        // With nothing selected, a second click sends no further delete.
        lbShedule->selectionModel()->clear();
    });
}

// The first display line of the same weekday whose window overlaps or touches the new one.
std::optional<QString> TForm1::FindSheduleConflict(const QString& day, const QString& start,
                                                   const QString& end) const {
    // A combo box without a current item gives -1, which leaves the abbreviation empty, so no line
    // that has text matches.
    const auto weekday = Protocol::StrToInt(day.toStdString());
    const QString abbrev =
        weekday >= 0 && weekday < static_cast<int>(Protocol::DayAbbrev.size())
            ? QString::fromUtf8(Protocol::DayAbbrev[static_cast<std::size_t>(weekday)].data(),
                                static_cast<qsizetype>(Protocol::DayAbbrev[weekday].size()))
            : QString();
    const auto newStart = start.toStdString();
    const auto newEnd = end.toStdString();
    for (int row = 0; row < lbShedule->count(); ++row) {
        const QString line = lbShedule->item(row)->text();
        if (line.left(2) != abbrev)
            continue;
        // Times at the display line's fixed places: HH at 6 and 14, MM at 9 and 17.
        const auto oldStart = (line.mid(5, 2) + line.mid(8, 2)).toStdString();
        // mid counts from 0, hence 13 and 16 for places 14 and 17: "10" and "45" there give
        // "1045".
        const auto oldEnd = (line.mid(13, 2) + line.mid(16, 2)).toStdString();
        try {
            if (Protocol::SheduleWindowsMeet(newStart, newEnd, oldStart, oldEnd))
                return line;
        } catch (const Protocol::ConvertError&) {
            // An entry whose times are no numbers never plays, so it cannot overlap.
        }
    }
    return std::nullopt;
}
