/*
 * Builds the dialog for opening hours, timed volume steps and special days, and turns the
 * operator's input into protocol lines. Data comes in through State: ShowState and ShowDates
 * redraw the lists from it, and the row handlers copy the chosen entry into the fields below.
 * Changes go out the other way: a button handler reads and checks its fields, formats an argument
 * and passes one line to Send, without writing to State. A deleted step or date is only marked, in
 * Removing or RemovingDates, until a later redraw finds its key gone from State. Redraws block the
 * list signals, so the fields have to be refreshed by calling the row handlers directly.
 */
#include "uHours.h"

#include "DaypartState.h"
#include "ErrorBox.h"
#include "Messages.h"
#include "Shedule.h"
#include "SheduleItems.h"
#include "SpecialDay.h"
#include "TimeFields.h"
#include "WindowFont.h"

#include <QShowEvent>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <vector>

namespace {

// Weekdays as the dialog lists them, Monday first.
const QStringList WeekdayNames{QStringLiteral("понедельник"), QStringLiteral("вторник"),
                               QStringLiteral("среда"),       QStringLiteral("четверг"),
                               QStringLiteral("пятница"),     QStringLiteral("суббота"),
                               QStringLiteral("воскресенье")};
// Shared by the step list and item 0 of cbStepDay, so both show the same words.
const QString EveryDay = QStringLiteral("каждый день");

// A step row keeps its key; Qt::UserRole + 1 marks a row being deleted.
constexpr int StepDayRole = Qt::UserRole + 2;
// A step is identified by weekday and minute together, so both halves are stored; the volume is
// not part of the key.
constexpr int StepMinuteRole = Qt::UserRole + 3;
// A special day's row keeps its key as written.
constexpr int DateKeyRole = Qt::UserRole + 4;

// Returns the pointer with its concrete type, so creating, naming and placing a widget fit in one
// expression. Ownership stays with the parent given to the widget's constructor.
template <class Widget>
Widget* Place(Widget* widget, const char* name, int x, int y, int w, int h) {
    widget->setObjectName(name);
    widget->setGeometry(x, y, w, h);
    return widget;
}

// Only the position is set: Qt sizes the label to its text when it is first shown.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(x, y);
    return label;
}

// The default width is for a two-digit time field; the volume and folder fields pass a larger one.
QLineEdit* AddEdit(QWidget* parent, const char* name, int x, int y, int width = 23) {
    return Place(new QLineEdit(parent), name, x, y, width, 19);
}

// "от HH : MM до HH : MM" at height `y`: its eight widgets, named in order.
std::tuple<QLabel*, QLineEdit*, QLabel*, QLineEdit*, QLabel*, QLineEdit*, QLabel*, QLineEdit*>
AddTimeRange(QWidget* parent, const std::array<const char*, 8>& names, int y) {
    // Braced, so the widgets are made in the order they are named.
    return {AddLabel(parent, names[0], QStringLiteral("от"), 8, y + 3),
            AddEdit(parent, names[1], 26, y),
            AddLabel(parent, names[2], QStringLiteral(":"), 52, y + 3),
            AddEdit(parent, names[3], 58, y),
            AddLabel(parent, names[4], QStringLiteral("до"), 96, y + 3),
            AddEdit(parent, names[5], 116, y),
            AddLabel(parent, names[6], QStringLiteral(":"), 142, y + 3),
            AddEdit(parent, names[7], 148, y)};
}

QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* button = Place(new QPushButton(caption, parent), name, x, y, 75, 25);
    // Enter in a field presses that field's own button, not the first one of the dialog.
    button->setAutoDefault(false);
    return button;
}

QListWidget* AddList(QWidget* parent, const char* name) {
    auto* list = Place(new QListWidget(parent), name, 8, 16, 189, 112);
    list->setFrameShape(QFrame::Box);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

// A string_view need not end in a zero byte, so the length is passed along with the pointer.
QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Takes real weekdays only. The -1 of an every-day step would become a huge index that at()
// refuses, so callers test for a negative weekday first.
QString Abbrev(int weekday) {
    return Utf8(Protocol::DayAbbrev.at(static_cast<std::size_t>(weekday)));
}

// The protocol's four digits are split after the second: minute 545 is "0905" and is shown as
// "09:05".
QString ShownTime(int minute) {
    const auto text = Utf8(Protocol::FormatHHMM(minute));
    return text.left(2) + ":" + text.mid(2);
}

// Open and Close are read for a Window only; the other two kinds return before reaching them. Open
// 540 with Close 1080 gives "09:00 - 18:00".
QString HoursText(const Protocol::DayHours& hours) {
    switch (hours.Type) {
    case Protocol::DayHours::Kind::AllDay:
        return QStringLiteral("весь день");
    case Protocol::DayHours::Kind::Closed:
        return QStringLiteral("закрыто");
    case Protocol::DayHours::Kind::Window:
        break;
    }
    return ShownTime(hours.Open) + " - " + ShownTime(hours.Close);
}

// "09:00 - 14:00, Jazz", "закрыто", "Jazz".
QString DateText(const Protocol::DateValue& value) {
    QStringList parts;
    if (value.Hours)
        parts << HoursText(*value.Hours);
    if (!value.Folder.empty())
        parts << QStringLiteral("папка ") + Utf8(value.Folder);
    // The separator appears only when both parts exist: a 09:00 - 14:00 window with folder Jazz
    // gives "09:00 - 14:00, папка Jazz". A value with neither part gives an empty text.
    return parts.join(QStringLiteral(", "));
}

// Translates a list row into the protocol's weekday number. The row must lie within WeekOrder,
// since at() throws otherwise.
int WeekdayOfRow(int row) {
    return Protocol::WeekOrder.at(static_cast<std::size_t>(row));
}

// The inverse of WeekdayOfRow. A weekday missing from WeekOrder gives the position one past the
// last row, not an error, so -1 must be handled before calling.
int RowOfWeekday(int weekday) {
    const auto& order = Protocol::WeekOrder;
    return static_cast<int>(std::find(order.begin(), order.end(), weekday) - order.begin());
}

// Every-day steps first, then Monday ... Sunday; within a day by time.
std::pair<int, int> StepOrder(const Protocol::StepKey& key) {
    // Pairs compare by their first member, then the second. An every-day step at 23:00 is {0,
    // 1380} and still comes before Monday 00:00, which is {1, 0}.
    return {key.Weekday < 0 ? 0 : 1 + RowOfWeekday(key.Weekday), key.Minute};
}

// Reads back the two roles that ShowState stores in every step row; the row's text is never
// parsed.
Protocol::StepKey StepKeyOf(const QListWidgetItem& item) {
    return {item.data(StepDayRole).toInt(), item.data(StepMinuteRole).toInt()};
}

void ShowTimeFields(QLineEdit& hour, QLineEdit& minute, int value) {
    const auto text = Utf8(Protocol::FormatHHMM(value));
    hour.setText(text.left(2));
    minute.setText(text.mid(2));
}

// Two fields of two decimal digits each (one digit gets a "0" in front, as in the schedule
// dialog) as the minute of the day; otherwise the operator is told.
std::optional<int> ReadTimeFields(QWidget* parent, QLineEdit& hour, QLineEdit& minute) {
    // The padded text is written back, so the operator sees exactly what was read: "9" and "5"
    // become "09" and "05", which join to "0905", minute 545.
    hour.setText(PadTimeField(hour.text()));
    minute.setText(PadTimeField(minute.text()));
    std::optional<int> value;
    // Both lengths are checked before joining, because fields of three characters and one would
    // also add up to four digits.
    if (hour.text().size() == 2 && minute.text().size() == 2)
        value = Protocol::ParseHHMM((hour.text() + minute.text()).toStdString());
    // One message covers both failures, a field of the wrong length and a time ParseHHMM refuses.
    // The empty result tells the caller that the operator already knows.
    if (!value)
        ShowMessageBox(parent, QStringLiteral("указанное время неверно:") + QStringLiteral("\n\r") +
                                   hour.text() + ":" + minute.text());
    return value;
}

// Opening and closing time from their four fields, the operator told what is wrong.
std::optional<Protocol::DayHours> ReadWindow(QWidget* parent, QLineEdit& openHour,
                                             QLineEdit& openMinute, QLineEdit& closeHour,
                                             QLineEdit& closeMinute) {
    // A bad opening time returns at once, so the operator gets one message at a time.
    const auto open = ReadTimeFields(parent, openHour, openMinute);
    if (!open)
        return std::nullopt;
    const auto close = ReadTimeFields(parent, closeHour, closeMinute);
    if (!close)
        return std::nullopt;
    // Equal times could mean a whole day or none: the service takes neither.
    if (*open == *close) {
        ShowMessageBox(parent, QStringLiteral("время открытия совпадает со временем закрытия:") +
                                   QStringLiteral("\n\r") + ShownTime(*open) + " - " +
                                   ShownTime(*close));
        return std::nullopt;
    }
    // A closing time earlier than the opening time is passed on as it is: 22:00 to 02:00 gives
    // Open 1320 and Close 120.
    return Protocol::DayHours{Protocol::DayHours::Kind::Window, *open, *close};
}

// Decimal digits only: the protocol would also take "$10" or "+5", which nobody means here.
std::optional<std::int32_t> ReadVolume(QWidget* parent, const QLineEdit& edit) {
    const QString text = edit.text();
    // Five characters are enough for 65535. An empty field fails here too, and so does a space or
    // a sign in the loop below.
    bool digits = !text.isEmpty() && text.size() <= 5;
    for (const QChar c : text)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // Stays empty when the digit test fails, so ParseStepVolume sees nothing but digits and has
    // only the range left to judge.
    std::optional<std::int32_t> volume;
    if (digits)
        volume = Protocol::ParseStepVolume(text.toStdString());
    if (!volume)
        ShowMessageBox(parent, QStringLiteral("громкость должна быть целым числом от 0 до 65535:") +
                                   QStringLiteral("\n\r") + text);
    return volume;
}

// Joins command and argument with a single space. No line ending is added here.
QByteArray Line(std::string_view name, const std::string& argument) {
    return QByteArray(name.data(), static_cast<qsizetype>(name.size())) + ' ' +
           QByteArray::fromStdString(argument);
}

} // namespace

// The order matters: widgets first, then the seven weekday rows, then ShowState to fill them, and
// only then the signal connections, so that filling the lists does not run the handlers. State is
// kept as a reference, so the object behind it must outlive the dialog.
TfHours::TfHours(const TDaypartState& state, std::function<void(const QByteArray&)> send,
                 QWidget* parent)
    : QDialog(parent), State(state), Send(std::move(send)) {
    setObjectName("fHours");
    setWindowTitle(QStringLiteral("часы работы и громкость"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(WindowFont());
    setFixedSize(631, 256);

    GroupBox1 =
        Place(new QGroupBox(QStringLiteral("часы работы"), this), "GroupBox1", 4, 0, 205, 219);
    lbHours = AddList(GroupBox1, "lbHours");
    cbHoursKind = Place(new QComboBox(GroupBox1), "cbHoursKind", 8, 134, 97, 21);
    // The items must stay in the order of the HoursKind enum, because the current index is
    // compared with its values directly.
    cbHoursKind->addItems(
        {QStringLiteral("открыто"), QStringLiteral("закрыто"), QStringLiteral("весь день")});
    // The tuple is unpacked by position, so the members here and the names below must be in the
    // same order, or a field would carry another one's name and place.
    std::tie(Label1, edOpenHour, Label2, edOpenMinute, Label3, edCloseHour, Label4, edCloseMinute) =
        AddTimeRange(GroupBox1,
                     {"Label1", "edOpenHour", "Label2", "edOpenMinute", "Label3", "edCloseHour",
                      "Label4", "edCloseMinute"},
                     160);
    btHoursSet = AddButton(GroupBox1, "btHoursSet", QStringLiteral("задать"), 8, 186);

    GroupBox2 = Place(new QGroupBox(QStringLiteral("громкость по времени"), this), "GroupBox2", 213,
                      0, 205, 219);
    lbSteps = AddList(GroupBox2, "lbSteps");
    cbStepDay = Place(new QComboBox(GroupBox2), "cbStepDay", 8, 134, 97, 21);
    // "Every day" takes index 0 and pushes the weekdays to 1 through 7. StepRowChosen adds this
    // one and btStepAddClick takes it off again.
    cbStepDay->addItem(EveryDay);
    cbStepDay->addItems(WeekdayNames);
    Label5 = AddLabel(GroupBox2, "Label5", QStringLiteral("в"), 8, 163);
    edStepHour = AddEdit(GroupBox2, "edStepHour", 26, 160);
    Label6 = AddLabel(GroupBox2, "Label6", QStringLiteral(":"), 52, 163);
    edStepMinute = AddEdit(GroupBox2, "edStepMinute", 58, 160);
    Label7 = AddLabel(GroupBox2, "Label7", QStringLiteral("громкость"), 90, 163);
    edStepVolume = AddEdit(GroupBox2, "edStepVolume", 148, 160, 49);
    btStepAdd = AddButton(GroupBox2, "btStepAdd", QStringLiteral("добавить"), 8, 186);
    btStepDelete = AddButton(GroupBox2, "btStepDelete", QStringLiteral("удалить"), 88, 186);

    GroupBox3 =
        Place(new QGroupBox(QStringLiteral("особые дни"), this), "GroupBox3", 422, 0, 205, 219);
    lbDates = AddList(GroupBox3, "lbDates");
    // Shorter than the other two lists, because this group has one more line of fields: from y 16
    // the list ends at 104, just above the date field at 108.
    lbDates->setFixedHeight(88);
    edDate = Place(new QLineEdit(GroupBox3), "edDate", 8, 108, 97, 21);
    edDate->setPlaceholderText(QStringLiteral("ГГГГ-ММ-ДД"));
    edDate->setToolTip(
        QStringLiteral("дата ГГГГ-ММ-ДД, диапазон ГГГГ-ММ-ДД..ГГГГ-ММ-ДД или --ММ-ДД "
                       "каждый год"));
    cbDateKind = Place(new QComboBox(GroupBox3), "cbDateKind", 108, 108, 89, 21);
    // These follow the order of the DateKind enum, which the handlers compare with the current
    // index.
    cbDateKind->addItems(
        {QStringLiteral("открыто"), QStringLiteral("закрыто"), QStringLiteral("как обычно")});
    std::tie(Label8, edDateOpenHour, Label9, edDateOpenMinute, Label10, edDateCloseHour, Label11,
             edDateCloseMinute) =
        AddTimeRange(GroupBox3,
                     {"Label8", "edDateOpenHour", "Label9", "edDateOpenMinute", "Label10",
                      "edDateCloseHour", "Label11", "edDateCloseMinute"},
                     134);
    Label12 = AddLabel(GroupBox3, "Label12", QStringLiteral("папка"), 8, 163);
    edDateFolder = AddEdit(GroupBox3, "edDateFolder", 58, 160, 139);
    edDateFolder->setPlaceholderText(QStringLiteral("по расписанию"));
    btDateSet = AddButton(GroupBox3, "btDateSet", QStringLiteral("задать"), 8, 186);
    btDateDelete = AddButton(GroupBox3, "btDateDelete", QStringLiteral("удалить"), 88, 186);

    btClose = AddButton(this, "btClose", QStringLiteral("закрыть"), 552, 226);

    // The time fields start with readable values, but an untouched 00:00 - 00:00 window is still
    // refused by ReadWindow as equal times. The volume field is not in this list and starts empty.
    for (auto* edit :
         {edOpenHour, edOpenMinute, edCloseHour, edCloseMinute, edStepHour, edStepMinute,
          edDateOpenHour, edDateOpenMinute, edDateCloseHour, edDateCloseMinute})
        edit->setText(QStringLiteral("00"));

    // Each call puts its second widget right after its first, so the calls form one chain. A new
    // field has to be linked in between its neighbours, or it falls out of the visual order.
    setTabOrder(lbHours, cbHoursKind);
    setTabOrder(cbHoursKind, edOpenHour);
    setTabOrder(edOpenHour, edOpenMinute);
    setTabOrder(edOpenMinute, edCloseHour);
    setTabOrder(edCloseHour, edCloseMinute);
    setTabOrder(edCloseMinute, btHoursSet);
    setTabOrder(btHoursSet, lbSteps);
    setTabOrder(lbSteps, cbStepDay);
    setTabOrder(cbStepDay, edStepHour);
    setTabOrder(edStepHour, edStepMinute);
    setTabOrder(edStepMinute, edStepVolume);
    setTabOrder(edStepVolume, btStepAdd);
    setTabOrder(btStepAdd, btStepDelete);
    setTabOrder(btStepDelete, lbDates);
    setTabOrder(lbDates, edDate);
    setTabOrder(edDate, cbDateKind);
    setTabOrder(cbDateKind, edDateOpenHour);
    setTabOrder(edDateOpenHour, edDateOpenMinute);
    setTabOrder(edDateOpenMinute, edDateCloseHour);
    setTabOrder(edDateCloseHour, edDateCloseMinute);
    setTabOrder(edDateCloseMinute, edDateFolder);
    setTabOrder(edDateFolder, btDateSet);
    setTabOrder(btDateSet, btDateDelete);
    setTabOrder(btDateDelete, btClose);

    // The weekday rows are created once and later only get new text, so the selected day survives
    // every redraw. They must exist before ShowState, which loops over the rows it finds.
    for (int row = 0; row < 7; ++row)
        lbHours->addItem(QString());
    ShowState();

    connect(lbHours, &QListWidget::currentRowChanged, this, [this] { HoursRowChosen(); });
    connect(lbSteps, &QListWidget::currentRowChanged, this, [this] { StepRowChosen(); });
    connect(cbHoursKind, &QComboBox::currentIndexChanged, this, [this] { HoursKindChosen(); });
    connect(btHoursSet, &QPushButton::clicked, this, [this] { btHoursSetClick(); });
    connect(btStepAdd, &QPushButton::clicked, this, [this] { btStepAddClick(); });
    connect(btStepDelete, &QPushButton::clicked, this, [this] { btStepDeleteClick(); });
    connect(lbDates, &QListWidget::currentRowChanged, this, [this] { DateRowChosen(); });
    connect(cbDateKind, &QComboBox::currentIndexChanged, this, [this] { DateKindChosen(); });
    connect(btDateSet, &QPushButton::clicked, this, [this] { btDateSetClick(); });
    connect(btDateDelete, &QPushButton::clicked, this, [this] { btDateDeleteClick(); });
    for (auto* edit : {edDate, edDateOpenHour, edDateOpenMinute, edDateCloseHour, edDateCloseMinute,
                       edDateFolder})
        connect(edit, &QLineEdit::returnPressed, this, [this] { btDateSetClick(); });
    connect(btClose, &QPushButton::clicked, this, [this] { reject(); });
    for (auto* edit : {edOpenHour, edOpenMinute, edCloseHour, edCloseMinute})
        connect(edit, &QLineEdit::returnPressed, this, [this] { btHoursSetClick(); });
    for (auto* edit : {edStepHour, edStepMinute, edStepVolume})
        connect(edit, &QLineEdit::returnPressed, this, [this] { btStepAddClick(); });

    // Selecting the first row emits currentRowChanged, now connected, and so fills the hours
    // fields through HoursRowChosen.
    lbHours->setCurrentRow(0);
    // cbDateKind got its first index before its signal was connected, so the enabled state of the
    // date fields is set by hand.
    DateKindChosen();
    // New group boxes are enabled, so they are switched off here until a connection is reported.
    SetConnected(false);
}

// Can be called at any time: it redraws all three lists from State and leaves the edit fields
// alone.
void TfHours::ShowState() {
    for (int row = 0; row < lbHours->count(); ++row) {
        const int weekday = WeekdayOfRow(row);
        lbHours->item(row)->setText(Abbrev(weekday) + "   " + HoursText(State.Hours(weekday)));
    }

    // Copied into a vector, so the steps can be sorted for display without touching State.
    std::vector<std::pair<Protocol::StepKey, std::int32_t>> steps(State.Steps().begin(),
                                                                  State.Steps().end());
    std::sort(steps.begin(), steps.end(),
              [](const auto& a, const auto& b) { return StepOrder(a.first) < StepOrder(b.first); });
    // A key that State no longer holds has been removed, so its mark is dropped. Otherwise a step
    // added again later for the same day and time would appear as being deleted.
    std::erase_if(Removing, [this](const auto& key) { return !State.Steps().contains(key); });

    // Rebuilt without telling the fields: what the operator is typing stays.
    std::optional<Protocol::StepKey> current;
    // The key is remembered rather than the item, because clear() below deletes the items.
    if (const auto* item = lbSteps->currentItem())
        current = StepKeyOf(*item);
    const QSignalBlocker blocker(lbSteps);
    lbSteps->clear();
    for (const auto& [key, volume] : steps) {
        const QString day = key.Weekday < 0 ? EveryDay : Abbrev(key.Weekday);
        auto* item = new QListWidgetItem(
            day + "   " + ShownTime(key.Minute) + "   " + QString::number(volume), lbSteps);
        item->setData(StepDayRole, key.Weekday);
        item->setData(StepMinuteRole, key.Minute);
        // A row waiting for removal is not made current again, so it cannot be picked for a second
        // delete.
        if (Removing.contains(key))
            MarkDeleting(*item);
        else if (current && key == *current)
            lbSteps->setCurrentItem(item);
    }
    ShowDates();
}

void TfHours::ShowDates() {
    // The same pruning as for Removing: a date set again after its removal must not come back
    // marked.
    std::erase_if(RemovingDates, [this](const auto& key) { return !State.Dates().contains(key); });
    // As the steps: rebuilt without telling the fields.
    QString current;
    if (const auto* item = lbDates->currentItem())
        current = item->data(DateKeyRole).toString();
    const QSignalBlocker blocker(lbDates);
    lbDates->clear();
    // Dates are shown in the order State.Dates() yields them; unlike the steps, they are not
    // sorted here.
    for (const auto& [key, value] : State.Dates()) {
        const auto shownKey = Utf8(key);
        auto* item = new QListWidgetItem(shownKey + "   " + DateText(value), lbDates);
        // The key needs its own role because the row's text also carries the hours and folder.
        item->setData(DateKeyRole, shownKey);
        if (RemovingDates.contains(key))
            MarkDeleting(*item);
        else if (shownKey == current)
            lbDates->setCurrentItem(item);
    }
}

// Each opening starts from the service's state: the fields take the chosen day and step.
void TfHours::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Reloading then would overwrite what the operator has typed.
    if (!event->spontaneous()) {
        ShowState();
        HoursRowChosen();
        StepRowChosen();
        DateRowChosen();
    }
    QDialog::showEvent(event);
}

void TfHours::SetConnected(bool connected) {
    if (GroupBox1->isEnabled() == connected && GroupBox2->isEnabled() == connected &&
        GroupBox3->isEnabled() == connected)
        return;
    // The lists sit inside the groups and are disabled with them; btClose lies outside and keeps
    // working without a connection.
    GroupBox1->setEnabled(connected);
    GroupBox2->setEnabled(connected);
    GroupBox3->setEnabled(connected);
}

void TfHours::HoursRowChosen() {
    const int row = lbHours->currentRow();
    // The row is -1 when nothing is selected, and WeekdayOfRow would throw on it.
    if (row < 0)
        return;
    const auto& hours = State.Hours(WeekdayOfRow(row));
    switch (hours.Type) {
    case Protocol::DayHours::Kind::Window:
        cbHoursKind->setCurrentIndex(KindWindow);
        ShowTimeFields(*edOpenHour, *edOpenMinute, hours.Open);
        ShowTimeFields(*edCloseHour, *edCloseMinute, hours.Close);
        break;
    case Protocol::DayHours::Kind::Closed:
        // The time fields keep their earlier contents for a closed or all-day weekday; they are
        // only disabled.
        cbHoursKind->setCurrentIndex(KindClosed);
        break;
    case Protocol::DayHours::Kind::AllDay:
        cbHoursKind->setCurrentIndex(KindAllDay);
        break;
    }
    // setCurrentIndex emits nothing when the index does not change, so the fields' enabled state
    // is updated explicitly.
    HoursKindChosen();
}

void TfHours::HoursKindChosen() {
    const bool window = cbHoursKind->currentIndex() == KindWindow;
    for (auto* widget :
         std::initializer_list<QWidget*>{edOpenHour, edOpenMinute, edCloseHour, edCloseMinute})
        widget->setEnabled(window);
}

void TfHours::StepRowChosen() {
    const auto* item = lbSteps->currentItem();
    // With no current row the fields keep their contents. This is also the path taken after a
    // delete clears the selection.
    if (!item)
        return;
    const auto key = StepKeyOf(*item);
    cbStepDay->setCurrentIndex(key.Weekday < 0 ? 0 : 1 + RowOfWeekday(key.Weekday));
    ShowTimeFields(*edStepHour, *edStepMinute, key.Minute);
    // State may have lost the step since the list was last drawn; the volume field then stays as
    // it was.
    if (const auto found = State.Steps().find(key); found != State.Steps().end())
        edStepVolume->setText(QString::number(found->second));
}

void TfHours::btHoursSetClick() {
    RunGuarded(this, [this] {
        const int row = lbHours->currentRow();
        // The handler is public and can be called without a click, so the disabled group is
        // checked here as well.
        if (row < 0 || !GroupBox1->isEnabled())
            return;
        Protocol::HoursSetting setting{WeekdayOfRow(row), {}};
        switch (cbHoursKind->currentIndex()) {
        case KindClosed:
            setting.Hours.Type = Protocol::DayHours::Kind::Closed;
            break;
        case KindAllDay:
            setting.Hours.Type = Protocol::DayHours::Kind::AllDay;
            break;
        // Covers KindWindow, the one kind that needs the time fields. When ReadWindow has refused
        // them, nothing is sent.
        default: {
            const auto window =
                ReadWindow(this, *edOpenHour, *edOpenMinute, *edCloseHour, *edCloseMinute);
            if (!window)
                return;
            setting.Hours = *window;
        }
        }
        Send(Line(Protocol::CmdHours, Protocol::FormatHoursArgument(setting)));
    });
}

void TfHours::btStepAddClick() {
    RunGuarded(this, [this] {
        if (!GroupBox2->isEnabled())
            return;
        const auto minute = ReadTimeFields(this, *edStepHour, *edStepMinute);
        if (!minute)
            return;
        const auto volume = ReadVolume(this, *edStepVolume);
        if (!volume)
            return;
        const int day = cbStepDay->currentIndex();
        // Index 0, or -1 with nothing chosen, gives weekday -1, meaning every day. Index 3 becomes
        // row 2, the third day of WeekOrder.
        const Protocol::StepSetting setting{{day <= 0 ? -1 : WeekdayOfRow(day - 1), *minute},
                                            *volume};
        Send(Line(Protocol::CmdStepSet, Protocol::FormatStepArgument(setting)));
    });
}

void TfHours::btStepDeleteClick() {
    RunGuarded(this, [this] {
        const auto selected = lbSteps->selectedItems();
        if (selected.isEmpty() || !GroupBox2->isEnabled())
            return;
        const auto key = StepKeyOf(*selected.front());
        // Sent before the row is marked: if Send throws, the step remains an ordinary row that can
        // be deleted again.
        Send(Line(Protocol::CmdStepRemove, Protocol::FormatStepKey(key)));
        // The row stays until the service's echo removes it; a second "удалить" has nothing
        // to act on.
        Removing.insert(key);
        MarkDeleting(*selected.front());
        // Clears the current item along with the selection. StepRowChosen then finds no item and
        // returns, so the deleted step's values stay in the fields.
        lbSteps->selectionModel()->clear();
    });
}

void TfHours::DateRowChosen() {
    const auto* item = lbDates->currentItem();
    if (!item)
        return;
    const auto key = item->data(DateKeyRole).toString();
    const auto found = State.Dates().find(key.toStdString());
    // The date may have left State after the last redraw; the fields are then not touched at all.
    if (found == State.Dates().end())
        return;
    const auto& value = found->second;
    edDate->setText(key);
    // Tested first because the branches below read through the optional. A day without hours of
    // its own leaves the time fields as they are.
    if (!value.Hours)
        cbDateKind->setCurrentIndex(DateWeekday);
    else if (value.Hours->Type == Protocol::DayHours::Kind::Closed)
        cbDateKind->setCurrentIndex(DateClosed);
    else {
        cbDateKind->setCurrentIndex(DateWindow);
        ShowTimeFields(*edDateOpenHour, *edDateOpenMinute, value.Hours->Open);
        ShowTimeFields(*edDateCloseHour, *edDateCloseMinute, value.Hours->Close);
    }
    edDateFolder->setText(Utf8(value.Folder));
    // Called directly for the same reason as in HoursRowChosen: an unchanged index emits no
    // signal.
    DateKindChosen();
}

void TfHours::DateKindChosen() {
    // Times belong to DateWindow only. DateWeekday still needs the folder field, as the folder is
    // all such a day sets.
    const int kind = cbDateKind->currentIndex();
    for (auto* widget : std::initializer_list<QWidget*>{edDateOpenHour, edDateOpenMinute,
                                                        edDateCloseHour, edDateCloseMinute})
        widget->setEnabled(kind == DateWindow);
    // A closed day plays nothing, so it has no folder.
    edDateFolder->setEnabled(kind != DateClosed);
}

void TfHours::btDateSetClick() {
    RunGuarded(this, [this] {
        if (!GroupBox3->isEnabled())
            return;
        // Spaces around the date are ignored. From here on the parsed key is used, not the typed
        // text.
        const auto key = Protocol::ParseDateKey(edDate->text().trimmed().toStdString());
        if (!key) {
            ShowMessageBox(this,
                           QStringLiteral("дата указана неверно:") + QStringLiteral("\n\r") +
                               edDate->text() + QStringLiteral("\n\r") +
                               QStringLiteral("ГГГГ-ММ-ДД, ГГГГ-ММ-ДД..ГГГГ-ММ-ДД или --ММ-ДД"));
            return;
        }
        Protocol::DateValue value;
        const int kind = cbDateKind->currentIndex();
        // The folder field is read only in the other branch, so text left over in the disabled
        // field is not sent with a closed day.
        if (kind == DateClosed)
            value.Hours = Protocol::DayHours{Protocol::DayHours::Kind::Closed, 0, 0};
        else {
            value.Folder = edDateFolder->text().toStdString();
            // An empty folder passes here because a day with its own hours may go without one;
            // only DateWeekday insists on it further down.
            if (!value.Folder.empty() && !Protocol::IsPlainFolderName(value.Folder)) {
                ShowMessageBox(this, QStringLiteral("имя папки неверно:") + QStringLiteral("\n\r") +
                                         edDateFolder->text());
                return;
            }
        }
        // Hours are read after the folder check, so a bad folder name is reported before a bad
        // time.
        if (kind == DateWindow) {
            value.Hours = ReadWindow(this, *edDateOpenHour, *edDateOpenMinute, *edDateCloseHour,
                                     *edDateCloseMinute);
            if (!value.Hours)
                return;
        }
        // Without hours and without a folder the entry would change nothing about the day, so the
        // operator is asked for one of them.
        if (kind == DateWeekday && value.Folder.empty()) {
            ShowMessageBox(this, QStringLiteral("укажите папку или часы этого дня"));
            return;
        }
        const auto argument = Protocol::FormatDateArgument({*key, value});
        // The size counts UTF-8 bytes, not letters: a folder name of 50 Cyrillic letters takes
        // 100. The message blames the folder because it is the free-length part of the argument.
        if (argument.size() > Protocol::ServiceArgumentLimit(Protocol::CmdDateSet)) {
            ShowMessageBox(this, QStringLiteral("имя папки слишком длинное"));
            return;
        }
        Send(Line(Protocol::CmdDateSet, argument));
    });
}

void TfHours::btDateDeleteClick() {
    RunGuarded(this, [this] {
        const auto selected = lbDates->selectedItems();
        if (selected.isEmpty() || !GroupBox3->isEnabled())
            return;
        // Copied out of the row as the UTF-8 string that serves both as the command's argument and
        // as the entry in RemovingDates.
        const auto key = selected.front()->data(DateKeyRole).toString().toStdString();
        Send(Line(Protocol::CmdDateRemove, key));
        // As for a step: the row waits for the service's echo.
        RemovingDates.insert(key);
        MarkDeleting(*selected.front());
        // Leaves no current date, so DateRowChosen returns early and the fields keep the deleted
        // day's values.
        lbDates->selectionModel()->clear();
    });
}
