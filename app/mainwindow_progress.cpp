/*
 * Ties the session's long procedures to the pages that show them: start and finish switch a
 * panel's busy state, progress feeds its bar, and the panel's cancel request goes back to the
 * procedure. The parameter and harmonic pages must exist before this runs, as they are endpoints
 * of the connections.
 */
#include "mainwindow.h"

#include "harmonicpanel.h"
#include "harmonicread.h"
#include "paramaccess.h"
#include "parampanel.h"
#include "paramreadall.h"
#include "paramwritechanged.h"

void MainWindow::wireProgressToLatePages()
{
    ParamAccess* p = m_session->params();
    ParamReadAll* readAll = p->readAll();
    ParamWriteChanged* writeChanged = p->writeChanged();
    // Shared by both parameter procedures; an outcome other than Done is passed on as not
    // successful.
    auto ended = [this](Procedure::Outcome outcome, const QString& message) {
        m_paramPanel->setBusy(false);
        m_paramPanel->setRunOutcome(message, outcome == Procedure::Outcome::Done);
    };
    // Only a full read marks the shown values stale; writing changed ones does not.
    connect(readAll, &Procedure::started, this, [this] {
        m_paramPanel->markReadValuesStale();
        m_paramPanel->setBusy(true);
    });
    connect(readAll, &ParamReadAll::progress, m_paramPanel, &ParamPanel::setProgress);
    connect(readAll, &Procedure::finished, this, ended);
    connect(writeChanged, &Procedure::started, this, [this] { m_paramPanel->setBusy(true); });
    connect(writeChanged, &ParamWriteChanged::progress, m_paramPanel, &ParamPanel::setProgress);
    connect(writeChanged, &Procedure::finished, this, ended);
    // The request does not say which procedure is running, so both are told.
    connect(m_paramPanel, &ParamPanel::cancelRequested, this, [readAll, writeChanged] {
        readAll->cancel();
        writeChanged->cancel();
    });

    HarmonicRead* h = m_session->harmonicRead();
    connect(h, &Procedure::started, this, [this] { m_harmonicPanel->setBusy(true); });
    connect(h, &HarmonicRead::progress, m_harmonicPanel, &HarmonicPanel::setProgress);
    connect(h, &Procedure::finished, this, [this] { m_harmonicPanel->setBusy(false); });
    connect(m_harmonicPanel, &HarmonicPanel::cancelRequested, h, &HarmonicRead::cancel);
}
