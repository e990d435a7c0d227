#include "mainwindow.h"

void MainWindow::onSampling(bool start)
{
    Q_UNUSED(start);
}

void MainWindow::onClearSamples() {}

void MainWindow::takeSample() {}

void MainWindow::onSampleUnitChanged(int idx)
{
    m_sampleUnit = idx;
}
