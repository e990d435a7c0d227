/*
 * Runs the queued transport on a FuzzDevice that it creates, opens and owns as parent. The
 * device's readyRead signal drives onReadyRead, while frames going the other way are only appended
 * to a list that writes() exposes, so they never reach the device.
 */
#pragma once

#include "queuedtransport.h"

#include "fuzzdevice.h"

#include <QList>

// The queued link on the fake device, through the same seams the serial and TCP links use.
class FuzzLink : public QueuedTransport
{
    Q_OBJECT
public:
    explicit FuzzLink(QObject* parent = nullptr)
        : QueuedTransport(parent)
        , m_device(new FuzzDevice(this))
    {
        m_device->open(QIODevice::ReadWrite);
        connect(m_device, &QIODevice::readyRead, this, &FuzzLink::onReadyRead);
    }

    void close() override
    {
        // Only the flag and the queue change; the device stays open and connected, so reopen()
        // needs to do no more than set the flag again.
        m_open = false;
        resetQueue();
    }
    void reopen() { m_open = true; }
    bool isOpen() const override { return m_open; }
    QString endpoint() const override { return QStringLiteral("fuzz"); }
    FuzzDevice* fake() const { return m_device; }
    const QList<QByteArray>& writes() const { return m_writes; }

protected:
    QIODevice* device() const override { return m_device; }
    void writeFrame(const QByteArray& frame) override { m_writes.append(frame); }

private:
    FuzzDevice* m_device = nullptr;
    QList<QByteArray> m_writes;
    bool m_open = true;
};
