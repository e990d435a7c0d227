/*
 * Starts a harmonic read for the unit chosen in the panel, and reads again when that choice
 * changes while the session is open.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "harmonicpanel.h"
#include "harmonicread.h"
#include "statustimes.h"

#include <QStatusBar>

void MainWindow::onHarmonicUnitChanged(int idx)
{
    // The read asks the panel for its current unit, so the index is not needed.
    Q_UNUSED(idx);
    if (m_session->harmonicRead()->isRunning()) {
        statusBar()->showMessage(translate("谐波读取中, 稍后再切换"), StatusTime::Refused);
        return;
    }
    if (m_session->isOpen())
        onHarmonicRead();
}

void MainWindow::onHarmonicRead()
{
    m_session->harmonicRead()->start(m_harmonicPanel->currentUnit());
}
