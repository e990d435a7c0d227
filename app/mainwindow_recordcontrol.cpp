#include "mainwindow.h"

void MainWindow::onRecordControl(int action)
{
    Q_UNUSED(action);
}

void MainWindow::recControlFinish(const QString& message)
{
    Q_UNUSED(message);
}

void MainWindow::recRefreshSwitchState() {}
