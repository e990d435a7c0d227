/*
 * Collects a link's log texts and connection changes through signals, and its request outcomes
 * through handler pairs that carry a tag. The handlers capture the recorder itself, so it must
 * outlive the requests made with them.
 */
#include "linkrecorder.h"

LinkRecorder::LinkRecorder(Transport* link, QObject* parent)
    : QObject(parent)
    , m_link(link)
{
    connect(link, &Transport::logMessage, this, [this](const QString& text) { logs << text; });
    connect(link, &Transport::connectedChanged, this, [this](bool ok) { connectedChanges << ok; });
}

ResponseHandler LinkRecorder::onResponse(int tag)
{
    return [this, tag](const QByteArray& reply) {
        // Stored before the signal goes out, so that a slot already finds it in outcomes.
        outcomes << Outcome{tag, true, reply, QString()};
        emit outcomeRecorded(tag);
    };
}

ErrorHandler LinkRecorder::onError(int tag)
{
    return [this, tag](const QString& reason) {
        outcomes << Outcome{tag, false, QByteArray(), reason};
        emit outcomeRecorded(tag);
    };
}

bool LinkRecorder::request(const QByteArray& frame, int tag)
{
    return m_link->request(frame, onResponse(tag), onError(tag));
}

int LinkRecorder::logsStartingWith(const QString& prefix) const
{
    int n = 0;
    for (const QString& line : logs)
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}
