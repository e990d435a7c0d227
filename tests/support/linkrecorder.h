#pragma once

#include "transport.h"

#include <QList>
#include <QObject>
#include <QStringList>

// Watches one link: its log lines, its connectedChanged values, and the outcome of
// every request made with its handlers, in the order the handlers ran.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        int tag = 0;
        bool ok = false;
        QByteArray reply;
        QString reason;
    };

    explicit LinkRecorder(Transport* link, QObject* parent = nullptr);

    ResponseHandler onResponse(int tag);
    ErrorHandler onError(int tag);
    // Queues frame on the link with this recorder's handlers.
    bool request(const QByteArray& frame, int tag);

    QList<Outcome> outcomes;
    QStringList logs;
    QList<bool> connectedChanges;

    int logCount(const QString& line) const { return int(logs.count(line)); }
    int logsStartingWith(const QString& prefix) const;

signals:
    void outcomeRecorded(int tag);

private:
    Transport* m_link;
};
