/*
 * Connects the session's signals to the window and its pages, and shows a finished harmonic
 * result. wireSession makes the connections to the window itself and to the realtime page; those
 * that go straight to the parameter, record and harmonic pages are in wireSessionToLatePages,
 * which needs these pages built. A harmonic read passes through two slots here:
 * clearHarmonicResult when it starts and onHarmonicResult when its result is ready.
 */
#include "mainwindow.h"

#include "harmonicpanel.h"
#include "harmonicread.h"
#include "paramaccess.h"
#include "parampanel.h"
#include "realtimepanel.h"
#include "recordcontrol.h"
#include "recordpanel.h"
#include "recordread.h"
#include "sampler.h"

#include <QStatusBar>
#include <QTimer>

// The pages hear the session here; the session knows no page.
void MainWindow::wireSession()
{
    // To be run once for a session: a repeated connect adds a second connection, and each slot
    // would then run twice per signal.
    MeterSession* s = m_session;
    connect(s, &MeterSession::statusMessage, this,
            [this](const QString& text, int timeoutMs) { statusBar()->showMessage(text, timeoutMs); });
    connect(s, &MeterSession::healthChanged, this, &MainWindow::showHealth);
    // Asked from the event loop, not from inside the reply that told it.
    connect(s, &MeterSession::modelMismatch, this,
            [this](const QString& selected, const QString& reported) {
                // Both texts are captured by value, because the signal's reference arguments may
                // be gone when the timer fires.
                QTimer::singleShot(0, this, [this, selected, reported] { onModelMismatch(selected, reported); });
            });
    connect(s, &MeterSession::infoText, m_realtimePanel, &RealtimePanel::setInfoText);
    connect(s, &MeterSession::realtimeValues, m_realtimePanel, &RealtimePanel::updateValues);
    // An empty list stands for all values, not for none.
    connect(s, &MeterSession::valuesStale, this, [this](const QStringList& names) {
        if (names.isEmpty())
            m_realtimePanel->markAllStale();
        else
            m_realtimePanel->markStale(names);
    });
    // Asked outside the link's callback: the question is modal.
    connect(s, &MeterSession::connectHint, this, [this](ConnectHint::Kind kind) {
        QTimer::singleShot(0, this, [this, kind] { showConnectHint(kind); });
    });

    connect(s->sampler(), &Sampler::sampleCompleted, this, &MainWindow::onSampleCompleted);
    // When m_sampling is already false the window knows of the stop, and onSampling(false) is not
    // run a second time.
    connect(s->sampler(), &Sampler::stopped, this, [this] {
        if (m_sampling)
            onSampling(false);
    });

    HarmonicRead* h = s->harmonicRead();
    connect(h, &HarmonicRead::resultReady, this, &MainWindow::onHarmonicResult);
    // Clearing at the start means that a read which ends without a result leaves no table of an
    // earlier one on the page.
    connect(h, &Procedure::started, this, &MainWindow::clearHarmonicResult);

    connect(s->params(), &ParamAccess::valueRead, this, &MainWindow::onParamValueRead);
    if (pagesBuilt())
        wireSessionToLatePages();
}

// Needs the parameter, harmonic and record panels to exist, since connect makes no connection to a
// null receiver. When wireSession runs before they are built, this has to be called once they are.
void MainWindow::wireSessionToLatePages()
{
    wireProgressToLatePages();
    MeterSession* s = m_session;
    connect(s->params(), &ParamAccess::readFailed, m_paramPanel, &ParamPanel::setReadFailed);
    connect(s->params(), &ParamAccess::written, m_paramPanel, &ParamPanel::setWritten);
    connect(s, &MeterSession::switchState, m_recordPanel, &RecordPanel::setSwitchState);

    HarmonicRead* h = s->harmonicRead();
    connect(h, &HarmonicRead::wavePointsChanged, m_harmonicPanel, &HarmonicPanel::setWavePoints);
    connect(h, &HarmonicRead::pageStatus, m_harmonicPanel, &HarmonicPanel::setStatus);

    RecordRead* r = s->recordRead();
    connect(r, &RecordRead::readBegun, m_recordPanel, &RecordPanel::beginRead);
    connect(r, &RecordRead::busyChanged, m_recordPanel, &RecordPanel::setBusy);
    connect(r, &RecordRead::progress, m_recordPanel, &RecordPanel::setProgress);
    connect(r, &RecordRead::pageStatus, m_recordPanel, &RecordPanel::setStatus);
    connect(r, &RecordRead::recordDecoded, m_recordPanel, &RecordPanel::addRecord);
    connect(r, &RecordRead::batchFinished, m_recordPanel, &RecordPanel::finishBatch);
    connect(r, &RecordRead::resumableChanged, m_recordPanel, &RecordPanel::setResumable);

    RecordControl* c = s->recordControl();
    // The same three slots also serve RecordRead above, so the page does not tell the two sources
    // apart.
    connect(c, &RecordControl::busyChanged, m_recordPanel, &RecordPanel::setBusy);
    connect(c, &RecordControl::progress, m_recordPanel, &RecordPanel::setProgress);
    connect(c, &RecordControl::pageStatus, m_recordPanel, &RecordPanel::setStatus);
}

void MainWindow::onHarmonicResult()
{
    const HarmonicRead* h = m_session->harmonicRead();
    m_harmonicPanel->clearResult();
    // The window keeps the result in m_harmonicResult and fills the page from it. The ratios are
    // not taken from there but asked of the reader.
    m_harmonicResult = h->result();
    m_harmonicPanel->setTable(m_harmonicResult.orderHeaders, m_harmonicResult.orderRows);
    m_harmonicPanel->setInfo(m_harmonicResult.summary);
    m_harmonicPanel->setVoltageRatios(h->voltageRatios());
    m_harmonicPanel->setCurrentRatios(h->currentRatios());
    m_harmonicPanel->setWaves(m_harmonicResult.voltageWave, m_harmonicResult.currentWave);
}

void MainWindow::clearHarmonicResult()
{
    m_harmonicResult = HarmonicResult();
    m_harmonicPanel->clearResult();
}
