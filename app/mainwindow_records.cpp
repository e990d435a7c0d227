#include "mainwindow.h"

#include "recordpanel.h"

void MainWindow::onRecordRead(bool includeHarmonics)
{
    Q_UNUSED(includeHarmonics);
}

void MainWindow::onRecordCancel() {}

void MainWindow::recProbeHeader() {}

void MainWindow::recProbeFirstRecord() {}

void MainWindow::planReadOps() {}

void MainWindow::recRunOps() {}

void MainWindow::deliverPage() {}

void MainWindow::recFinish(const QString& message)
{
    Q_UNUSED(message);
}

void MainWindow::abortRecordRead() {}

void MainWindow::onRecordClear()
{
    m_recordPanel->clearTable();
}
