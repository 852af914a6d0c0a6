#pragma once

#include "Unit1.h"
#include "uConfig.h"
#include "uHours.h"
#include "uShedule.h"

#include <memory>

// The client's windows, created once at start in this order and living until the end.
// The main window owns the dialogs (they are its children, so they open centred over it).
struct TClientWindows {
    std::unique_ptr<TForm1> Form1;
    TfOptions* fOptions = nullptr;
    TfShedule* fShedule = nullptr;
    TfHours* fHours = nullptr;
};

TClientWindows CreateClientWindows();
