#include "ClientWindows.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    auto windows = CreateClientWindows();
    windows.Form1->show();
    return application.exec();
}
