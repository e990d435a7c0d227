#include "mainwindow.h"

void MainWindow::onExport() {}

void MainWindow::onHarmonicExport() {}

void MainWindow::onRecordExport() {}
