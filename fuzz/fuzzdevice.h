#pragma once

#include <QIODevice>

#include <cstring>

// A byte device the fuzzer fills: what it delivers is read by the link as if it had
// arrived from a meter, and every frame the link writes is kept.
class FuzzDevice : public QIODevice
{
    Q_OBJECT
public:
    using QIODevice::QIODevice;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_pending.size() + QIODevice::bytesAvailable(); }
    void deliver(const QByteArray& bytes)
    {
        m_pending += bytes;
        emit readyRead();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, m_pending.size());
        std::memcpy(data, m_pending.constData(), size_t(n));
        m_pending.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char*, qint64 size) override { return size; }

private:
    QByteArray m_pending;
};
