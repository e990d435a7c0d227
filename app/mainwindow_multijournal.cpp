#include "mainwindow.h"

#include "catalog.h"
#include "devicesettings.h"
#include "multimeterpanel.h"
#include "multimeterrules.h"
#include "multimetersession.h"
#include "samplejournal.h"

#include <QDateTime>

// The multi-meter page's runs in the journal. The page announces its runs and rows; the
// journal is the window's, so the page knows nothing of it.

void MainWindow::wireMultiMeterJournal()
{
    connect(m_multiMeterPanel, &MultiMeterPanel::samplingStarted, this, &MainWindow::onMultiSamplingStarted);
    connect(m_multiMeterPanel, &MultiMeterPanel::samplingStopped, this, &MainWindow::onMultiSamplingStopped);
    connect(m_multiMeterPanel, &MultiMeterPanel::sampleRowTaken, this, &MainWindow::onMultiSampleRow);
}

void MainWindow::onMultiSamplingStarted()
{
    onMultiSamplingStopped();
    if (!m_journal)
        return;
    const MultiMeterPanel* page = m_multiMeterPanel;
    const QVector<MeterDevice>& meters = page->session()->meters();
    const bool tcp = page->isTcpMode();
    JournalRun run;
    run.model = page->modelName();
    run.started = QDateTime::currentDateTime();
    run.columns = page->exportHeaders();
    QStringList endpoints;
    for (int i = 0; i < meters.size(); ++i) {
        const MeterDevice& m = meters.at(i);
        const QString endpoint = QStringLiteral("%1:%2").arg(m.host).arg(m.port);
        // The label the page's table gives the meter, and where it was reached.
        const QString label = translate("%1(地址%2)").arg(meterDisplayName(m.name, i + 1)).arg(m.addr);
        run.meters << (tcp ? QStringLiteral("%1 %2").arg(label, endpoint) : label);
        if (tcp && !endpoints.contains(endpoint))
            endpoints << endpoint;
    }
    run.endpoint = tcp ? endpoints.join(QStringLiteral(", "))
                       : QStringLiteral("%1@%2").arg(page->portName()).arg(DeviceSettings::baudRate());
    m_multiJournalToken = m_journal->beginRun(run);
}

void MainWindow::onMultiSamplingStopped()
{
    if (m_journal && m_multiJournalToken != 0)
        m_journal->endRun(m_multiJournalToken);
    m_multiJournalToken = 0;
}

void MainWindow::onMultiSampleRow(int meterIndex, const SampleRow& row)
{
    if (!m_journal || m_multiJournalToken == 0)
        return;
    const QVector<MeterDevice>& meters = m_multiMeterPanel->session()->meters();
    // The row as the page's export writes it: time, meter, address, values.
    JournalRow r;
    r.time = row.time;
    r.values = QStringList{multiExportName(meters, meterIndex), QString::number(meters.value(meterIndex).addr)}
               + row.values;
    r.meter = meterIndex;
    m_journal->appendRow(m_multiJournalToken, r);
}
