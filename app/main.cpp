#include "catalog.h"
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    prepareApplication(app);

    MainWindow window;
    window.setWindowTitle(translate("岚拓仪器上位机"));
    window.show();
    return app.exec();
}
