#include "mainwindow.h"

#include "catalog.h"
#include "devicesettings.h"
#include "multimeterpanel.h"
#include "multimeterrules.h"
#include "multimetersession.h"
#include "samplejournal.h"

#include <QDateTime>

// The multi-meter page's runs in the journal. The page announces its runs and rows; the
// journal is the window's, so the page knows nothing of it. As on the sampling page, a
// row reaches the table once the journal has committed it.

void MainWindow::wireMultiMeterJournal()
{
    if (!pagesBuilt())
        return;   // wired when the page is built
    connect(m_multiMeterPanel, &MultiMeterPanel::samplingStarted, this, &MainWindow::onMultiSamplingStarted);
    connect(m_multiMeterPanel, &MultiMeterPanel::samplingStopped, this, &MainWindow::onMultiSamplingStopped);
    connect(m_multiMeterPanel, &MultiMeterPanel::sampleRowTaken, this, &MainWindow::onMultiSampleRow);
    connect(m_journal, &SampleJournal::rowsCommitted, m_multiMeterPanel, &MultiMeterPanel::showJournaledRows);
    connect(m_journal, &SampleJournal::healthChanged, m_multiMeterPanel, [page = m_multiMeterPanel](bool ok) {
        if (!ok)
            page->rowsUnjournaled();
    });
}

void MainWindow::onMultiSamplingStarted()
{
    onMultiSamplingStopped();
    if (!m_journal)
        return;
    const MultiMeterPanel* page = m_multiMeterPanel;
    const QVector<MeterDevice>& meters = page->session()->runMeters();
    const bool tcp = page->isTcpMode();
    JournalRun run;
    run.model = page->modelName();
    run.started = QDateTime::currentDateTime();
    run.columns = page->exportHeaders();
    run.info = m_runInfo;
    QStringList endpoints;
    for (int i = 0; i < meters.size(); ++i) {
        const MeterDevice& m = meters.at(i);
        const QString endpoint = QStringLiteral("%1:%2").arg(m.host).arg(m.port);
        // The label the page's table gives the meter, and where it was reached.
        const QString label = meterLabel(m.name, i + 1, m.addr);
        run.meters << (tcp ? QStringLiteral("%1 %2").arg(label, endpoint) : label);
        if (tcp && !endpoints.contains(endpoint))
            endpoints << endpoint;
    }
    run.endpoint = tcp ? endpoints.join(QStringLiteral(", "))
                       : QStringLiteral("%1@%2").arg(page->portName()).arg(DeviceSettings::baudRate());
    m_multiJournalToken = m_journal->beginRun(run);
    m_multiMeterPanel->holdRowsForJournal(m_journal->isHealthy() ? m_multiJournalToken : 0);
}

void MainWindow::onMultiSamplingStopped()
{
    if (m_journal && m_multiJournalToken != 0)
        m_journal->endRun(m_multiJournalToken);
    m_multiJournalToken = 0;
}

void MainWindow::onMultiSampleRow(int runIndex, const SampleRow& row)
{
    if (!m_journal || m_multiJournalToken == 0)
        return;
    const QVector<MeterDevice>& meters = m_multiMeterPanel->session()->runMeters();
    // The row as the page's export writes it: time, meter, address, values; the meter's
    // place in the run orders the export of the run as the page orders its own.
    JournalRow r;
    r.time = row.time;
    r.values = QStringList{row.exportName, QString::number(meters.value(runIndex).addr)} + row.values;
    r.meter = runIndex;
    m_journal->appendRow(m_multiJournalToken, r);
}
