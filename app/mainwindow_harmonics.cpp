#include "mainwindow.h"

void MainWindow::onHarmonicUnitChanged(int idx)
{
    Q_UNUSED(idx);
}

void MainWindow::onHarmonicRead() {}

void MainWindow::startWaveChunks() {}

void MainWindow::finishHarmonicRead() {}
