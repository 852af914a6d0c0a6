/*
 * Builds a dialog for picking a weekday and a start and end time beside a list, and checks the
 * times before it closes as accepted. The constructor creates and wires the widgets, leaving the
 * list empty and the day on Sunday. The ok button runs Button1Click, which pads and checks the
 * four time fields and calls accept only once they pass; until then the dialog stays open. Cancel
 * goes through Button2Click to reject. The entered values stay in the public widgets, where the
 * code that opened the dialog can read them.
 */
#include "uShedule.h"

#include "ErrorBox.h"
#include "TimeFields.h"
#include "WindowFont.h"

#include <QHBoxLayout>

#include <array>

namespace {

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(x, y);
    return label;
}

QLineEdit* AddTimeEdit(QWidget* parent, const char* name, int x, int y) {
    auto* edit = new QLineEdit(QStringLiteral("00"), parent);
    edit->setObjectName(name);
    edit->setGeometry(x, y, 23, 19);
    return edit;
}

} // namespace

TfShedule::TfShedule(QWidget* parent) : QDialog(parent) {
    setObjectName("fShedule");
    setWindowTitle(QStringLiteral("добавить в расписание"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(WindowFont());

    // Qt parents own the widgets, so these raw pointers need no delete and must not be used after
    // the dialog is gone.
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedWidth(121);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch 1 beside the fixed-width panel gives the list the remaining width: at 302 wide that
    // is 302 - 121 = 181.
    layout->addWidget(ListBox1, 1);
    layout->addWidget(Panel1);

    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setGeometry(14, 6, 97, 21);
    // The position is the day number, Sunday 0 to Saturday 6, so reordering the names changes what
    // the current index means.
    ComboBox1->addItems({QStringLiteral("воскресенье"), QStringLiteral("понедельник"),
                         QStringLiteral("вторник"), QStringLiteral("среда"),
                         QStringLiteral("четверг"), QStringLiteral("пятница"),
                         QStringLiteral("суббота")});
    ComboBox1->setCurrentIndex(0);

    Label3 = AddLabel(Panel1, "Label3", QStringLiteral("от"), 17, 33);
    Edit1 = AddTimeEdit(Panel1, "Edit1", 48, 32);
    Label1 = AddLabel(Panel1, "Label1", QStringLiteral(":"), 74, 35);
    Edit2 = AddTimeEdit(Panel1, "Edit2", 80, 32);
    Label4 = AddLabel(Panel1, "Label4", QStringLiteral("до"), 17, 57);
    Edit3 = AddTimeEdit(Panel1, "Edit3", 48, 56);
    Label2 = AddLabel(Panel1, "Label2", QStringLiteral(":"), 74, 59);
    Edit4 = AddTimeEdit(Panel1, "Edit4", 80, 56);

    Button1 = new QPushButton(QStringLiteral("ok"), Panel1);
    Button1->setObjectName("Button1");
    Button1->setGeometry(14, 81, 97, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("отмена"), Panel1);
    Button2->setObjectName("Button2");
    Button2->setGeometry(14, 110, 97, 25);

    // Without this chain the focus would follow creation order and start at ListBox1, which here
    // comes last.
    setTabOrder(ComboBox1, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, ListBox1);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    // 310 x 177 outside with the platform's frame; the inside is what the controls need.
    resize(302, 143);
    move(399, 206);
}

void TfShedule::Button1Click() {
    const std::array<QLineEdit*, 4> fields{Edit1, Edit2, Edit3, Edit4};
    // Length and emptiness are checked on all four fields before any text is changed, so an entry
    // refused by these two loops stays as typed.
    for (const auto* field : fields)
        if (field->text().size() > 2)
            return;
    for (const auto* field : fields)
        if (field->text().isEmpty())
            return;
    for (auto* field : fields)
        if (field->text().size() == 1)
            field->setText(PadTimeField(field->text()));
    // The limits run parallel to the fields: hour, minute, hour, minute.
    const std::array<int, 4> maxima{23, 59, 23, 59};
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!IsTimeField(fields[i]->text(), maxima[i]))
            return;
    // The service never matches a window that ends before it starts; windows over midnight
    // are two entries.
    const QString start = Edit1->text() + Edit2->text();
    // Comparing text gives the order in time because the fields have a fixed width by now: "0930"
    // sorts before "1000", whereas an unpadded "930" would sort after it. Equal start and end
    // pass.
    const QString end = Edit3->text() + Edit4->text();
    if (start > end) {
        ShowMessageBox(this, QStringLiteral("указанное время начала позже времени окончания:") +
                                 QStringLiteral("\n\r") + Edit1->text() + ":" + Edit2->text() +
                                 " - " + Edit3->text() + ":" + Edit4->text());
        return;
    }
    accept();
}

void TfShedule::Button2Click() {
    reject();
}
