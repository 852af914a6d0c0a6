/*
 * Keeps the announcement list, its label and the play button in step with the service.
 * ApplyAnnouncementLine handles a received line and returns false when its name is none of the
 * three it knows, so ApplyLine can go on to test other names. The combo box is the sole store:
 * item text is for display, item data holds the name's bytes, and those bytes go back out when the
 * operator plays a row. Changes here end in ShowAnnouncementState, which derives visibility and
 * the enabled state from the widgets themselves.
 */
#include "Unit1.h"

#include "Announcement.h"
#include "Daypart.h"
#include "ErrorBox.h"
#include "Messages.h"
#include "ShownText.h"

#include <QFontMetrics>

namespace {

QByteArray Bytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The row of the announcement of that name (without regard to case), or -1.
int RowOf(const QComboBox& list, const std::string& name) {
    for (int row = 0; row < list.count(); ++row) {
        const auto bytes = list.itemData(row).toByteArray();
        if (Protocol::EqualNoCase(std::string_view(bytes.constData(), bytes.size()), name))
            return row;
    }
    return -1;
}

} // namespace

bool TForm1::ApplyAnnouncementLine(const std::string& name, const std::string& argument, bool cut) {
    using namespace Protocol;
    if (name == MsgAnnounceAdd) {
        // An entry this window does not read is left alone, as an unknown line is.
        if (const auto a = ParseAnnouncementEntry(argument)) {
            // An add for a listed name is an update: with "Gong" in the list, "gong" rewrites that
            // row's text and bytes instead of making a second row.
            const int row = RowOf(*cbAnnouncements, a->Name);
            const auto shown = ShownText(a->Name, false);
            if (row < 0) {
                cbAnnouncements->addItem(shown, Bytes(a->Name));
            } else {
                cbAnnouncements->setItemText(row, shown);
                cbAnnouncements->setItemData(row, Bytes(a->Name));
            }
        }
    } else if (name == MsgAnnounceDelete) {
        if (const int row = RowOf(*cbAnnouncements, argument); row >= 0)
            cbAnnouncements->removeItem(row);
    } else if (name == MsgAnnounce) {
        const QString text = argument.empty()
                                 ? QString()
                                 : QStringLiteral("объявление: ") + ShownText(argument, cut);
        // The tooltip carries the full text because the label below is cut with an ellipsis to its
        // own width.
        lbAnnouncement->setToolTip(text);
        lbAnnouncement->setText(QFontMetrics(lbAnnouncement->font())
                                    .elidedText(text, Qt::ElideRight, lbAnnouncement->width()));
    } else {
        return false;
    }
    ShowAnnouncementState();
    return true;
}

void TForm1::ClearAnnouncements() {
    cbAnnouncements->clear();
    lbAnnouncement->clear();
    lbAnnouncement->setToolTip({});
    ShowAnnouncementState();
}

void TForm1::ShowAnnouncementState() {
    btAnnouncePlay->setEnabled(cl.Connected() && cbAnnouncements->count() > 0);
    // Shown only for a service that has announcements: otherwise the window stays as it was.
    const bool any = cbAnnouncements->count() > 0 || !lbAnnouncement->text().isEmpty();
    for (QWidget* control :
         {static_cast<QWidget*>(lbAnnouncement), static_cast<QWidget*>(cbAnnouncements),
          static_cast<QWidget*>(btAnnouncePlay)})
        control->setHidden(!any);
}

void TForm1::btAnnouncePlayClick() {
    RunGuarded(this, [this] {
        const int row = cbAnnouncements->currentIndex();
        // The index is -1 when no row is current, as in an empty list.
        if (row < 0)
            return;
        // Built from the item data rather than the shown text, so the service gets back the bytes
        // it sent.
        SendCommand(QByteArray(Protocol::CmdAnnouncePlay.data(),
                               static_cast<qsizetype>(Protocol::CmdAnnouncePlay.size())) +
                    ' ' + cbAnnouncements->itemData(row).toByteArray());
    });
}
