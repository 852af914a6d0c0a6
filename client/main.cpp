/*
 * Prints the version and exits when that is the sole argument; otherwise creates the windows,
 * shows the main one and runs the event loop.
 */
#include "ClientWindows.h"
#include "Version.h"

#include <QApplication>

#include <cstring>
#include <iostream>

int main(int argc, char* argv[]) {
    // Before QApplication, which needs a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "SonvexClient " << Protocol::Version << '\n';
        return 0;
    }
    QApplication application(argc, argv);
    auto windows = CreateClientWindows();
    windows.Form1->show();
    return application.exec();
}
