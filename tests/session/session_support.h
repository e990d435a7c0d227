#pragma once

#include "metersession.h"
#include "modelregistry.h"
#include "procedure.h"
#include "simprocess.h"
#include "tcptransport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cstring>

namespace SessionTest {

constexpr int kWaitMs = 30000;

// The simulator with its request log; the lock and page it reports after every write
// to the command register.
class Meter
{
public:
    bool start(QStringList args)
    {
        return m_sim.start(args << QStringLiteral("--port") << QStringLiteral("0") << QStringLiteral("--verbose"));
    }
    quint16 port() const { return m_sim.port(); }
    ChildProcess& process() { return m_sim.process(); }

    QStringList lines()
    {
        m_stderr += m_sim.process().readAllStandardError();
        QStringList out;
        const QList<QByteArray> raw = m_stderr.split('\n');
        for (const QByteArray& l : raw) {
            const int at = l.indexOf("slave ");
            if (at >= 0)
                out << QString::fromUtf8(l.mid(at));
        }
        return out;
    }
    // "locked L page P" of the last write to register 0, empty when there was none.
    QString lastState()
    {
        const QStringList all = lines();
        for (int i = all.size() - 1; i >= 0; --i) {
            const int at = all[i].indexOf(QStringLiteral("locked "));
            if (at >= 0)
                return all[i].mid(at);
        }
        return {};
    }
    bool isUnlockedOnPage0()
    {
        const QString s = lastState();
        return s.isEmpty() || s == QStringLiteral("locked 0 page 0");
    }

private:
    SimProcess m_sim;
    QByteArray m_stderr;
};

// A float from two register words of a received frame, decoded here rather than by the
// codec under test: high word first, IEEE-754 single.
inline float frameFloat(const QByteArray& frame, int registerIndex)
{
    const int at = 3 + 2 * registerIndex;
    if (frame.size() < at + 4)
        return std::numeric_limits<float>::quiet_NaN();
    const quint32 bits = quint32(quint8(frame[at])) << 24 | quint32(quint8(frame[at + 1])) << 16
                         | quint32(quint8(frame[at + 2])) << 8 | quint32(quint8(frame[at + 3]));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The bytes of "[收] 01 03 ..." log lines.
inline QByteArray receivedFrame(const QString& line)
{
    static const QString prefix = QStringLiteral("[收] ");
    if (!line.startsWith(prefix))
        return {};
    return QByteArray::fromHex(line.mid(prefix.size()).toLatin1());
}

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return done();
}

// Connects over TCP to the simulator and waits for the connect sequence.
inline bool connectSession(MeterSession& s, const QString& model, quint16 port)
{
    s.setProfile(createProfile(model));
    QSignalSpy ready(&s, &MeterSession::connectSequenceFinished);
    if (!s.connectTcp(QStringLiteral("127.0.0.1"), port, 1))
        return false;
    return ready.wait(kWaitMs) || !ready.isEmpty();
}

} // namespace SessionTest
