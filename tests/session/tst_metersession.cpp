#include "session_support.h"

#include "harmonicread.h"
#include "recordread.h"
#include "sampler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QtTest>
#include <csignal>

using namespace SessionTest;

// The session with no window at all, as a command-line tool drives it: connect, sample,
// read harmonics and read the record store of a simulated 5560.
class TstMeterSession : public QObject
{
    Q_OBJECT
private slots:
    void connectSampleHarmonicsRecords();
    void silentMeterDuringHarmonicRead();
};

void TstMeterSession::connectSampleHarmonicsRecords()
{
    Meter meter;
    QVERIFY(meter.start({"--model", "5560", "--records", "100"}));
    MeterSession session;
    QStringList received;
    connect(session.tcpLink(), &Transport::logMessage, &session, [&](const QString& line) {
        if (line.startsWith(QStringLiteral("[收] ")))
            received << line;
    });
    QVERIFY(connectSession(session, QStringLiteral("5560"), meter.port()));
    QCOMPARE(session.health(), MeterSession::Health::Connected);

    // 20 samples; each value is the one in the reply the meter sent for its block.
    const auto profile = session.profile();
    const QVector<RegisterBlock> blocks = profile->units();
    const QVector<RegisterDef> regs = profile->realtimeRegisters();
    int rows = 0;
    int checked = 0;
    connect(session.sampler(), &Sampler::sampleCompleted, &session,
            [&](const QDateTime&, const QHash<QString, float>& values) {
                ++rows;
                // The sample's blocks were the last reads, one reply each, in block order.
                QVector<QByteArray> replies;
                for (int i = received.size() - 1; i >= 0 && replies.size() < blocks.size(); --i) {
                    const QByteArray f = receivedFrame(received[i]);
                    if (f.size() > 2 && quint8(f[1]) == 0x03)
                        replies.prepend(f);
                }
                QCOMPARE(replies.size(), blocks.size());
                for (int k = 0; k < blocks.size(); ++k) {
                    const RegisterBlock& b = blocks[k];
                    QCOMPARE(replies[k].size(), 5 + 2 * b.count);
                    for (const RegisterDef& r : regs) {
                        if (r.address < b.start || r.address + 1 >= b.start + b.count)
                            continue;
                        QCOMPARE(values.value(r.name), frameFloat(replies[k], r.address - b.start));
                        ++checked;
                    }
                }
            });
    session.sampler()->start(0);
    QVERIFY(waitFor([&] { return rows >= 20; }));
    session.sampler()->stop();
    QVERIFY(checked >= 20 * regs.size());

    QSignalSpy harmonics(session.harmonicRead(), &Procedure::finished);
    QVERIFY(session.harmonicRead()->start(0));
    QVERIFY(harmonics.wait(kWaitMs));
    QCOMPARE(harmonics.at(0).at(0).value<Procedure::Outcome>(), Procedure::Outcome::Done);
    const HarmonicLayout h = profile->harmonicRegisters().first();
    QCOMPARE(session.harmonicRead()->voltageRatios().size(), h.harmonicUCount / 2);
    QCOMPARE(session.harmonicRead()->voltageWave().size(), h.wavePoints);
    QCOMPARE(meter.lastState(), QStringLiteral("locked 0 page 0"));

    QSet<int> sequences;
    connect(session.recordRead(), &RecordRead::recordDecoded, &session,
            [&](int, int sequence, const QVector<double>&, RecordStatus) { sequences.insert(sequence); });
    QSignalSpy records(session.recordRead(), &Procedure::finished);
    QVERIFY(session.recordRead()->start(false));
    QVERIFY(records.wait(kWaitMs));
    QCOMPARE(records.at(0).at(0).value<Procedure::Outcome>(), Procedure::Outcome::Done);
    QCOMPARE(records.at(0).at(1).toString(), QStringLiteral("读取完成: 共 100 条"));
    QCOMPARE(sequences.size(), 100);
    QCOMPARE(*std::min_element(sequences.cbegin(), sequences.cend()), 1);
    QCOMPARE(*std::max_element(sequences.cbegin(), sequences.cend()), 100);
    QCOMPARE(meter.lastState(), QStringLiteral("locked 0 page 0"));
    QVERIFY(!session.exclusive());
}

// The link's health is the session's: a meter that stops answering in the middle of a
// harmonic read turns the values stale and the label to "无响应" as fast as when idle
// (one request's time-out and retransmissions), and the read ends.
void TstMeterSession::silentMeterDuringHarmonicRead()
{
    Meter meter;
    QVERIFY(meter.start({"--model", "5120A"}));
    MeterSession session;
    QVERIFY(connectSession(session, QStringLiteral("5120A/5128A"), meter.port()));
    QSignalSpy stale(&session, &MeterSession::valuesStale);
    QSignalSpy finished(session.harmonicRead(), &Procedure::finished);
    QElapsedTimer clock;
    bool stopped = false;
    connect(session.tcpLink(), &Transport::logMessage, &session, [&](const QString& line) {
        // The lock is answered: from now on the meter says nothing.
        if (!stopped && line.startsWith(QStringLiteral("[收] 01 10 00 00"))) {
            stopped = true;
            ::kill(pid_t(meter.process().processId()), SIGSTOP);
            clock.start();
        }
    });
    QVERIFY(session.harmonicRead()->start(0));
    QVERIFY(waitFor([&] { return session.health() == MeterSession::Health::NoResponse; }));
    const qint64 silentAfter = clock.elapsed();
    // Three writes of one request, a second each, and the wait before the last gives up.
    QVERIFY2(silentAfter < 4500, qPrintable(QString::number(silentAfter)));
    QVERIFY(!stale.isEmpty());
    QVERIFY(finished.wait(kWaitMs) || !finished.isEmpty());
    ::kill(pid_t(meter.process().processId()), SIGCONT);
}

QTEST_GUILESS_MAIN(TstMeterSession)
#include "tst_metersession.moc"
