#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// Complete reply frame, slave byte to CRC, exactly as received.
using ResponseHandler = std::function<void(const QByteArray& reply)>;
// Fixed Chinese reason text ("响应超时", "CRC 校验失败", ...).
using ErrorHandler = std::function<void(const QString& reason)>;

// A link to one meter (or one bus): a FIFO of requests with exactly one in flight.
class Transport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~Transport() override = default;

    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QString endpoint() const = 0;
    virtual QString lastError() const = 0;
    virtual bool request(const QByteArray& frame, ResponseHandler onResponse, ErrorHandler onError) = 0;
    virtual int pendingCount() const = 0;
    virtual void cancelPending() = 0;

signals:
    void connectedChanged(bool ok);
    void logMessage(const QString& text);
};
