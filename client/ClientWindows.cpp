/*
 * Builds the main window first, then the dialogs as its children, and routes the lines of the
 * options and hours dialogs through its SendCommand. The lambdas hold the window's heap address,
 * which stays valid when the struct is returned.
 */
#include "ClientWindows.h"

TClientWindows CreateClientWindows() {
    TClientWindows windows;
    windows.Form1 = std::make_unique<TForm1>();
    windows.fOptions = new TfOptions(windows.Form1.get());
    windows.fShedule = new TfShedule(windows.Form1.get());
    windows.Form1->fOptions = windows.fOptions;
    windows.Form1->fShedule = windows.fShedule;
    auto* form = windows.Form1.get();
    windows.fOptions->SendLine = [form](const QByteArray& line) { form->SendCommand(line); };
    windows.fHours = new TfHours(
        form->Daypart, [form](const QByteArray& line) { form->SendCommand(line); }, form);
    form->fHours = windows.fHours;
    return windows;
}
