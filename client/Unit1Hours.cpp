#include "Unit1.h"

#include "uHours.h"

#include <cassert>

void TForm1::N5Click() {
    assert(fHours);
    fHours->exec();
}

void TForm1::ClearDaypart() {
    Daypart.Clear();
    DaypartChanged = true;
    ShowDaypart();
}

// Once per tick rather than per line: a whole list of steps arrives within one tick.
void TForm1::ShowDaypart() {
    if (!DaypartChanged)
        return;
    DaypartChanged = false;
    if (fHours)
        fHours->ShowState();
}
