#pragma once

#include "Unit1.h"
#include "uConfig.h"
#include "uShedule.h"

#include <memory>

// The client's three windows, created once at start in this order and living until the end.
// Members are destroyed in reverse order, dialogs before the main window that parents them.
struct TClientWindows {
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TfOptions> fOptions;
    std::unique_ptr<TfShedule> fShedule;
};

TClientWindows CreateClientWindows();
