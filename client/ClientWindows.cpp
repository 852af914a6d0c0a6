#include "ClientWindows.h"

TClientWindows CreateClientWindows() {
    TClientWindows windows;
    windows.Form1 = std::make_unique<TForm1>();
    windows.fOptions = std::make_unique<TfOptions>(windows.Form1.get());
    windows.fShedule = std::make_unique<TfShedule>(windows.Form1.get());
    windows.Form1->fOptions = windows.fOptions.get();
    windows.Form1->fShedule = windows.fShedule.get();
    return windows;
}
