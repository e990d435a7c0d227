/*
 * Turns register reads and writes into requests for m_slaveAddr and hands them to the link in use,
 * TCP or serial. Each request gets a wrapped error handler: the caller's own handler takes the
 * error if there is one, otherwise the status bar shows it.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "rtuframe.h"
#include "serialtransport.h"
#include "statustimes.h"
#include "tcptransport.h"

#include <QPointer>
#include <QStatusBar>

Transport* MainWindow::currentLink() const
{
    if (m_netMode)
        return m_tcp;
    return m_serial;
}

void MainWindow::enqueueRead(quint16 start, quint16 count, ResponseHandler onResponse,
                             ErrorHandler onError)
{
    Transport* link = currentLink();
    // Goes null when the window is destroyed, so an error that arrives later does not reach for
    // its status bar.
    QPointer<MainWindow> self(this);
    ErrorHandler wrapper = [self, onError](const QString& text) {
        if (onError) {
            onError(text);
            return;
        }
        // While polling, a failed read without a handler passes silently.
        if (!self || self->m_polling)
            return;
        // Deliberately not looked up in the catalog.
        self->statusBar()->showMessage(
            QStringLiteral("[%1] %2").arg(self->currentLink()->endpoint(), text), StatusTime::Failure);
    };
    link->request(buildReadRequest(m_slaveAddr, start, count), std::move(onResponse),
                  std::move(wrapper));
}

void MainWindow::enqueueWrite(quint16 start, const QVector<quint16>& values,
                              ResponseHandler onResponse, ErrorHandler onError)
{
    Transport* link = currentLink();
    QPointer<MainWindow> self(this);
    ErrorHandler wrapper = [self, onError](const QString& text) {
        if (onError) {
            onError(text);
            return;
        }
        // Unlike a read, a failed write is shown during polling too.
        if (!self)
            return;
        self->statusBar()->showMessage(
            translate("[%1] 写入失败: %2").arg(self->currentLink()->endpoint(), text),
            StatusTime::Failure);
    };
    link->request(buildWriteRequest(m_slaveAddr, start, values), std::move(onResponse),
                  std::move(wrapper));
}
