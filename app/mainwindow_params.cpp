#include "mainwindow.h"

void MainWindow::onParamRead(ushort addr)
{
    Q_UNUSED(addr);
}

void MainWindow::onParamWrite(ushort addr, QString valueStr)
{
    Q_UNUSED(addr);
    Q_UNUSED(valueStr);
}
