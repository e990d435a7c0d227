/*
 * Runs the 8 × 8 = 64 ordered pairs of the session's kinds of work against one simulated meter.
 * Handlers connected once in initTestCase() count completed events by kind and collect outcomes
 * and refusals. A pair notes the counts, starts both kinds and waits for the counts to grow, then
 * examines the traffic recorded since it began. The session, the meter and the counters live
 * through all the pairs, so each pair first stops routine work and waits for an idle link.
 */
#include "session_support.h"
#include "session_traffic.h"

#include "harmonicread.h"
#include "paramaccess.h"
#include "paramreadall.h"
#include "paramwritechanged.h"
#include "recordcontrol.h"
#include "recordread.h"
#include "sampler.h"

#include <QCoreApplication>
#include <QtTest>
#include <memory>

using namespace SessionTest;

namespace {

enum class Kind { Polling, Sampling, Harmonic, RecordRead, RecordControl, ReadAll, WriteChanged, ParamRead };

// Gives the rows of pairs_data() and the procedures initTestCase() connects to, so a kind left out
// here is not tested.
const QVector<QPair<Kind, const char*>> kKinds = {
    {Kind::Polling, "polling"},       {Kind::Sampling, "sampling"},        {Kind::Harmonic, "harmonic read"},
    {Kind::RecordRead, "record read"}, {Kind::RecordControl, "record control"}, {Kind::ReadAll, "read all"},
    {Kind::WriteChanged, "write changed"}, {Kind::ParamRead, "parameter read"}};

// Exclusive kinds are the five with a Procedure behind them, the same ones for which procedureOf()
// is not null. The other three share the link and may be started at any time.
bool isExclusive(Kind k)
{
    return k != Kind::Polling && k != Kind::Sampling && k != Kind::ParamRead;
}

// 12.5 to the third unit's current factor: a setting the simulator keeps.
constexpr quint16 kSetting = 0x0402;

} // namespace
Q_DECLARE_METATYPE(Kind)

// Start B while A runs, for every pair: B is refused with a text that names A while A
// completes, or B waits for A and runs after it. Never a hang, never a live value or a
// setting read under the lock or on a record page; the meter ends unlocked on page 0.
class TstProcedurePairs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pairs_data();
    void pairs();

private:
    Procedure* procedureOf(Kind k) const;
    bool start(Kind k);
    // Completed events of a kind: finished procedures, sample rows, poll cycles, reads.
    int events(Kind k) const { return m_events.value(int(k)); }
    bool waitIdle();

    Meter m_meter;
    // Members are destroyed in reverse order: the traffic recorder goes before the session whose
    // link it was given, and the session before the meter.
    std::unique_ptr<MeterSession> m_session;
    std::unique_ptr<Traffic> m_traffic;
    QHash<int, int> m_events;
    QHash<int, Procedure::Outcome> m_lastOutcome;
    QStringList m_refusals;
};

Procedure* TstProcedurePairs::procedureOf(Kind k) const
{
    switch (k) {
    case Kind::Harmonic: return m_session->harmonicRead();
    case Kind::RecordRead: return m_session->recordRead();
    case Kind::RecordControl: return m_session->recordControl();
    case Kind::ReadAll: return m_session->params()->readAll();
    case Kind::WriteChanged: return m_session->params()->writeChanged();
    default: return nullptr;
    }
}

void TstProcedurePairs::initTestCase()
{
    QVERIFY(m_meter.start({"--model", "5560", "--records", "10"}));
    m_session = std::make_unique<MeterSession>();
    MeterSession* s = m_session.get();
    QVERIFY(connectSession(*s, QStringLiteral("5560"), m_meter.port()));
    m_traffic = std::make_unique<Traffic>(s->tcpLink(), *s->profile());
    for (const auto& k : kKinds) {
        // Null for the three routine kinds, which are counted by the connections below.
        if (Procedure* p = procedureOf(k.first)) {
            connect(p, &Procedure::finished, s, [this, kind = k.first](Procedure::Outcome o) {
                ++m_events[int(kind)];
                m_lastOutcome[int(kind)] = o;
            });
        }
    }
    connect(s->sampler(), &Sampler::sampleCompleted, s, [this] { ++m_events[int(Kind::Sampling)]; });
    connect(s, &MeterSession::realtimeValues, s, [this, s] {
        // Values that arrive while polling is off are no poll cycle and must not count as one.
        if (s->isPolling())
            ++m_events[int(Kind::Polling)];
    });
    connect(s->params(), &ParamAccess::valueRead, s, [this](quint16 addr) {
        if (addr == kSetting)
            ++m_events[int(Kind::ParamRead)];
    });
    connect(s, &MeterSession::refused, s, [this](const QString& text) { m_refusals << text; });
}

// False means that a procedure refused to start. The routine starts report no result, so they
// count as started.
bool TstProcedurePairs::start(Kind k)
{
    MeterSession* s = m_session.get();
    switch (k) {
    case Kind::Polling: s->startPolling(); return true;
    case Kind::Sampling: s->sampler()->start(0); return true;
    case Kind::Harmonic: return s->harmonicRead()->start(0);
    case Kind::RecordRead: return s->recordRead()->start(false);
    case Kind::RecordControl: return s->recordControl()->start(0);
    case Kind::ReadAll: return s->params()->readAll()->start({{0x0046, 2}, {0x0080, 2}, {kSetting, 2}, {0x021C, 2}});
    // 0x4148 0x0000 is 12.5 as an IEEE 754 float with the high word first: 1.5625 × 2^3.
    case Kind::WriteChanged: return s->params()->writeChanged()->start({{kSetting, {0x4148, 0x0000}, 2}}, 0);
    case Kind::ParamRead: s->params()->readOne(kSetting, 2); return true;
    }
    return false;
}

// Both conditions are needed: a single parameter read is not exclusive, so only the link's pending
// count shows that it is still under way.
bool TstProcedurePairs::waitIdle()
{
    MeterSession* s = m_session.get();
    return waitFor([s] { return !s->exclusive() && s->currentLink()->pendingCount() == 0; });
}

void TstProcedurePairs::pairs_data()
{
    QTest::addColumn<Kind>("a");
    QTest::addColumn<Kind>("b");
    for (const auto& a : kKinds) {
        for (const auto& b : kKinds)
            QTest::addRow("%s, then %s", a.second, b.second) << a.first << b.first;
    }
}

void TstProcedurePairs::pairs()
{
    QFETCH(Kind, a);
    QFETCH(Kind, b);
    MeterSession* s = m_session.get();
    s->sampler()->stop();
    s->stopPolling();
    QVERIFY(waitIdle());
    m_refusals.clear();
    // Entries before this index belong to earlier pairs and are left out of the check at the end.
    const int from = m_traffic->size();
    const int aBefore = events(a);
    const int bBefore = events(b);

    QVERIFY(start(a));
    // An exclusive A needs only its first traffic, so that B arrives while it is at work. A
    // routine A must complete one event, which proves that it runs; a parameter read is over by
    // then.
    if (isExclusive(a))
        QVERIFY(waitFor([&] { return m_traffic->size() > from; }));
    else
        QVERIFY(waitFor([&] { return events(a) > aBefore; }));
    // Taken before B starts. A short procedure may already have finished, and then B has to be
    // accepted.
    const bool aStillRuns = isExclusive(a) && procedureOf(a)->isRunning();

    const bool bStarted = start(b);
    if (aStillRuns && isExclusive(b)) {
        QVERIFY(!bStarted);
        // Starting the same kind twice is refused as well, but no refusal text is required for it.
        if (a != b) {
            QCOMPARE(m_refusals.size(), 1);
            QCOMPARE(m_refusals.first(),
                     QStringLiteral("%1, 请稍后再%2").arg(procedureOf(a)->busyText(), procedureOf(b)->actionText()));
        }
    } else {
        QVERIFY(bStarted);
        QVERIFY(m_refusals.isEmpty());
    }

    if (isExclusive(a)) {
        QVERIFY(waitFor([&] { return events(a) > aBefore; }));
        QCOMPARE(m_lastOutcome.value(int(a)), Procedure::Outcome::Done);
    }
    if (bStarted) {
        // When a routine kind is paired with itself, A has already raised the count: from 4 to 5,
        // say. Waiting for more than 4 would pass at once, so the target becomes 5 and a further
        // event is needed.
        const int target = (a == b && !isExclusive(a)) ? events(b) : bBefore;
        QVERIFY2(waitFor([&] { return events(b) > target; }), "B never ran");
        if (isExclusive(b))
            QCOMPARE(m_lastOutcome.value(int(b)), Procedure::Outcome::Done);
    }
    // Polling and sampling go on after a procedure took the link from them.
    if (!isExclusive(a) && a != Kind::ParamRead && isExclusive(b) && bStarted) {
        // B has finished here, so a higher count can only come from work done after it. A
        // parameter read is a single request and has nothing to resume.
        const int resumed = events(a);
        QVERIFY2(waitFor([&] { return events(a) > resumed; }), "routine work did not resume");
    }
    s->sampler()->stop();
    s->stopPolling();
    QVERIFY(waitIdle());
    // Read only once the link is idle, so that the last replies of the pair are included.
    const QStringList bad = m_traffic->violations(from);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
    QVERIFY2(m_meter.isUnlockedOnPage0(), qPrintable(m_meter.lastState()));
}

QTEST_GUILESS_MAIN(TstProcedurePairs)
#include "tst_procedurepairs.moc"
