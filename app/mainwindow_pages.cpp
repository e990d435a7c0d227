#include "mainwindow.h"

#include "harmonicpanel.h"
#include "multimeterpanel.h"
#include "parampanel.h"
#include "recordpanel.h"
#include "waveformpanel.h"

#include <QApplication>
#include <QEvent>
#include <QStackedWidget>
#include <QTimer>

// The settings, trend, harmonic, multi-meter and record pages are most of what the
// window costs to build and polish; at the program's start they are built once the
// window is on screen, before anything the operator does reaches the window.

namespace {

// Builds the window's pages once its first frame is out, or at once when input or a
// close arrives first.
class LatePageBuilder : public QObject
{
public:
    explicit LatePageBuilder(MainWindow* window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
            // The frame goes to the display as this paint returns. The application's
            // filter sees the paint before anyone else, so a timer started here would run
            // before whatever the paint itself queued; one pass later it does not.
            if (watched == m_window && !m_scheduled) {
                m_scheduled = true;
                QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { build(); }); });
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::Close:
            build();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void build()
    {
        qApp->removeEventFilter(this);
        m_window->removeEventFilter(this);
        m_window->ensurePages();
        deleteLater();
    }

    MainWindow* m_window;
    bool m_scheduled = false;
};

} // namespace

void MainWindow::watchForFirstPaint()
{
    new LatePageBuilder(this);
}

void MainWindow::buildLatePages()
{
    m_paramPanel = new ParamPanel(m_pageStack);
    m_waveformPanel = new WaveformPanel(m_pageStack);
    m_harmonicPanel = new HarmonicPanel(m_pageStack);
    m_multiMeterPanel = new MultiMeterPanel(m_pageStack);
    m_recordPanel = new RecordPanel(m_pageStack);
    int row = FirstLatePageRow;
    for (QWidget* page : {static_cast<QWidget*>(m_paramPanel), static_cast<QWidget*>(m_waveformPanel),
                          static_cast<QWidget*>(m_harmonicPanel), static_cast<QWidget*>(m_multiMeterPanel),
                          static_cast<QWidget*>(m_recordPanel)}) {
        QWidget* holder = m_pageStack->widget(row);
        m_pageStack->insertWidget(row, page);
        m_pageStack->removeWidget(holder);
        delete holder;
        ++row;
    }
    m_latePagesBuilt = true;
}

void MainWindow::ensurePages()
{
    if (m_latePagesBuilt)
        return;
    buildLatePages();
    // What the constructor does for the pages it builds itself.
    wireLatePages();
    wireSessionToLatePages();
    wireRunInfoToLatePages();
    if (m_journal)
        wireMultiMeterJournal();
    if (const auto profile = m_session->profile())
        applyProfileToLatePages(*profile);
    loadLatePageSettings();
    // The journal's state may have been told before the trend page was there.
    updateStoreNotice();
    restoreSplitters(m_pageStack);
}
