#include "catalog.h"
#include "mainwindow.h"
#include "quitsignals.h"
#include "startup.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    prepareApplication(app);

    MainWindow window(nullptr, MainWindow::PageBuild::AfterFirstPaint);
    window.setWindowTitle(translate("岚拓仪器上位机"));
    // A kill, Ctrl+C or the end of the session closes the window as a click would, so
    // that a sampling run ends cleanly and is not offered as a crash at the next start.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &window, &MainWindow::closeUnattended);
    quitSignals.install();
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.closeUnattended(); });
    window.show();
    reportStartupNotices(window);
    return app.exec();
}
