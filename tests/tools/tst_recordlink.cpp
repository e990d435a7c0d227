/*
 * Reads the paged record memory of a simulated 5560 through TcpTransport, the way a client would:
 * select a page, read the header and records, decode them and check their sums. Each test gets a
 * fresh simulator and link from init(); the option tests replace both through restart() with other
 * arguments. The page selected by a write to register 0 is state held in the simulator, so it has
 * to be set before a header or record is read. The expected register positions come from the
 * profile's RecordLayout, not from the simulator.
 */
#include "modelregistry.h"
#include "recordlayout.h"
#include "rtuframe.h"
#include "simprocess.h"
#include "tcptransport.h"

#include <QEventLoop>
#include <QTimer>
#include <QtTest>

namespace {

// Stays below the 125 registers that one Modbus read can carry.
constexpr int kChunk = 120;
constexpr int kReplyWaitMs = 10000;

// One request through the link, waiting for its response or error.
bool exchange(Transport& link, const QByteArray& frame, QByteArray* reply, QString* error)
{
    QEventLoop loop;
    bool ok = false;
    bool done = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The transport reports through callbacks. Either one sets done and ends the loop; if neither
    // arrives, the guard timer does, and the result is false with reply and error untouched.
    link.request(
        frame,
        [&](const QByteArray& r) {
            *reply = r;
            ok = true;
            done = true;
            loop.quit();
        },
        [&](const QString& reason) {
            *error = reason;
            done = true;
            loop.quit();
        });
    // A callback may already have run inside request(). Its quit() came before exec() and would
    // have no effect, so entering the loop then would wait out the whole guard time.
    if (!done) {
        guard.start(kReplyWaitMs);
        loop.exec();
    }
    return ok;
}

} // namespace

class TestRecordLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void headerAndRingThroughTheLink();
    void recordFailureOption_data();
    void recordFailureOption();

private:
    RegisterVector read(int start, int count);
    void write(int start, const RegisterVector& values);
    // The index counts within the selected page, not over the whole memory.
    RegisterVector readRecord(int index);
    bool restart(const QStringList& extra);

    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<TcpTransport> m_link;
    RecordLayout m_layout;
};

void TestRecordLink::init()
{
    m_sim = std::make_unique<SimProcess>();
    QVERIFY2(m_sim->start({QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--port"),
                           QStringLiteral("0"), QStringLiteral("--records"), QStringLiteral("1000"),
                           QStringLiteral("--log-interval"), QStringLiteral("60")}),
             qPrintable(m_sim->errorString()));
    m_link = std::make_unique<TcpTransport>();
    QVERIFY(m_link->connectTo(QStringLiteral("127.0.0.1"), m_sim->port()));
    // A copy is kept, so the layout does not depend on the life of the profile object.
    m_layout = createProfile(QStringLiteral("5560"))->recordLayout();
}

void TestRecordLink::cleanup()
{
    // The link goes first, so the client end is closed before the simulator goes away.
    m_link.reset();
    m_sim.reset();
}

RegisterVector TestRecordLink::read(int start, int count)
{
    RegisterVector all;
    // 250 registers from 0 go out as reads of 120, 120 and 10. If one of them fails the result is
    // empty rather than shortened, so a size check is enough to notice it.
    for (int at = start; at < start + count; at += kChunk) {
        const int n = std::min(kChunk, start + count - at);
        QByteArray reply;
        QString error;
        if (!exchange(*m_link, buildReadRequest(1, quint16(at), quint16(n)), &reply, &error)) {
            qWarning() << "read" << at << n << error;
            return {};
        }
        all += decodeRegisters(reply);
    }
    return all;
}

void TestRecordLink::write(int start, const RegisterVector& values)
{
    QByteArray reply;
    QString error;
    QVERIFY2(exchange(*m_link, buildWriteRequest(1, quint16(start), values), &reply, &error), qPrintable(error));
}

RegisterVector TestRecordLink::readRecord(int index)
{
    return read(m_layout.firstRecordRegister + index * m_layout.registersPerRecord, m_layout.registersPerRecord);
}

void TestRecordLink::headerAndRingThroughTheLink()
{
    // The page number is a 32-bit value in registers 0 and 1, high word first, so {0, 1} is page
    // 1.
    write(0, {0, 1});
    const RegisterVector header = read(0, 6);
    QCOMPARE(header.size(), 6);
    QCOMPARE(registerWord(header, 1), quint16(1));
    // The layout's register numbers serve directly as indexes here because the header was read
    // from register 0.
    const int count = int(registerUInt32(header, m_layout.countRegister));
    QCOMPARE(count, 1000);
    // The size register counts bytes, two per register.
    QCOMPARE(int(registerUInt32(header, m_layout.sizeRegister)), 2 * m_layout.registersPerRecord);

    const int capacity = m_layout.capacity();
    const int oldestSlot = count % capacity;
    // With 1000 records in 900 slots, the next slot to write is 1000 % 900 = 100, which holds the
    // oldest record. The newest is in slot (1000 + 900 - 1) % 900 = 99, and at 75 records a page
    // 99 / 75 + 1 gives page 2. Adding the capacity keeps the value from going negative at a count
    // of 0.
    const int newestPage = ((count + capacity - 1) % capacity) / m_layout.recordsPerPage + 1;
    QCOMPARE(oldestSlot, 100);
    QCOMPARE(newestPage, 2);

    // Decodes a single field, found by its name, without the checksum. A name that is not in the
    // layout gives -1, which matches none of the expected times.
    auto timeOf = [&](const RegisterVector& words) {
        for (const RecordField& f : m_layout.fields)
            if (f.name == QStringLiteral("第1单元积分时间"))
                return decodeRecord(m_layout, {f}, words, false).values.value(0);
        return -1.0;
    };
    const RegisterVector first = readRecord(0);
    QCOMPARE(first.size(), m_layout.registersPerRecord);
    const DecodedRecord decoded = decodeRecord(m_layout, m_layout.fields, first, true);
    QCOMPARE(int(decoded.status), int(RecordChecksumOk));
    QCOMPARE(decoded.values.size(), m_layout.fields.size());
    QCOMPARE(timeOf(first), 901.0 * 60);   // record 900 overwrote slot 0

    // Page 2: index 24 is slot 99, the newest record (sequence 900 of 900 read);
    // index 25 is slot 100, the oldest still stored.
    write(0, {0, quint16(newestPage)});
    QCOMPARE(read(0, 2), RegisterVector({0, quint16(newestPage)}));
    const RegisterVector newest = readRecord(24);
    const RegisterVector oldest = readRecord(25);
    QCOMPARE(int(decodeRecord(m_layout, m_layout.fields, newest, true).status), int(RecordChecksumOk));
    QCOMPARE(int(decodeRecord(m_layout, m_layout.fields, oldest, true).status), int(RecordChecksumOk));
    // The n-th record carries the time n * 60. The newest is number 1000; the first 100 were
    // overwritten, so the oldest is number 101.
    QCOMPARE(timeOf(newest), 1000.0 * 60);
    QCOMPARE(timeOf(oldest), 101.0 * 60);

    write(0, {0, 0});
    QCOMPARE(read(0, 2), RegisterVector({0, 0}));
}

// Replaces the simulator that init() started. The extra arguments come last, so a row can put its
// own --records behind the 10 given here.
bool TestRecordLink::restart(const QStringList& extra)
{
    m_link.reset();
    m_sim = std::make_unique<SimProcess>();
    if (!m_sim->start(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--records"),
                                  QStringLiteral("10"), QStringLiteral("--log-interval"), QStringLiteral("600")}
                      + extra)) {
        qWarning() << m_sim->errorString();
        return false;
    }
    m_link = std::make_unique<TcpTransport>();
    return m_link->connectTo(QStringLiteral("127.0.0.1"), m_sim->port());
}

namespace {

// Picks the branch of recordFailureOption(); the rows carry it as an int, which QFETCH handles
// without registering a type.
enum OptionCheck { BadChecksums, FilledRecord, RecordBytes, StuckPage, FailingPage, EraseKeepsLogging, EraseStops };

// The byte sum of the first `count` words, summed here rather than by the decoder.
quint32 byteSum(const RegisterVector& w, int count)
{
    quint32 sum = 0;
    for (int k = 0; k < count; ++k)
        sum += (w.at(k) >> 8) + (w.at(k) & 0xFF);
    return sum;
}

} // namespace

void TestRecordLink::recordFailureOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("check");
    QTest::newRow("--bad-checksum 2,5") << QStringList{QStringLiteral("--bad-checksum"), QStringLiteral("2,5")}
                                        << int(BadChecksums);
    QTest::newRow("--record-fill") << QStringList{QStringLiteral("--record-fill")} << int(FilledRecord);
    QTest::newRow("--record-bytes 1700") << QStringList{QStringLiteral("--record-bytes"), QStringLiteral("1700")}
                                         << int(RecordBytes);
    // 200 records at 75 a page reach into page 3, so the page that sticks is one that holds data.
    QTest::newRow("--page-stuck 3") << QStringList{QStringLiteral("--records"), QStringLiteral("200"),
                                                   QStringLiteral("--page-stuck"), QStringLiteral("3")}
                                    << int(StuckPage);
    QTest::newRow("--page-fail 2") << QStringList{QStringLiteral("--records"), QStringLiteral("200"),
                                                  QStringLiteral("--page-fail"), QStringLiteral("2")}
                                   << int(FailingPage);
    QTest::newRow("erase only") << QStringList{} << int(EraseKeepsLogging);
    QTest::newRow("--erase-stops-logging") << QStringList{QStringLiteral("--erase-stops-logging")} << int(EraseStops);
}

void TestRecordLink::recordFailureOption()
{
    QFETCH(QStringList, args);
    QFETCH(int, check);
    QVERIFY(restart(args));
    // The checksum takes two registers from this offset, and the sum covers the words before it.
    const int c = m_layout.checksumOffset;
    switch (check) {
    case BadChecksums:
        write(0, {0, 1});
        for (int k = 0; k < 10; ++k) {
            const RegisterVector w = readRecord(k);
            QCOMPARE(w.size(), m_layout.registersPerRecord);
            // The option counts records from 1, so "2,5" means the indexes 1 and 4. The other
            // eight must still pass, both by the sum made here and by the decoder.
            const bool bad = k == 1 || k == 4;
            QCOMPARE(byteSum(w, c) == registerUInt32(w, c), !bad);
            QCOMPARE(int(decodeRecord(m_layout, m_layout.fields, w, true).status),
                     int(bad ? RecordChecksumBad : RecordChecksumOk));
        }
        break;
    case FilledRecord: {
        write(0, {0, 1});
        const RegisterVector w = readRecord(3);
        QCOMPARE(w.size(), m_layout.registersPerRecord);
        // Zero words would add nothing, and the wrong sums tried below would then equal the right
        // one.
        QVERIFY(w.at(66) != 0 && w.at(67) != 0 && w.at(818) != 0 && w.at(865) != 0);
        QCOMPARE(byteSum(w, c), registerUInt32(w, c));
        // A sum that skips the registers without a field, or runs past the checksum, misses.
        const quint32 unusedPair = (w.at(66) >> 8) + (w.at(66) & 0xFF) + (w.at(67) >> 8) + (w.at(67) & 0xFF);
        QVERIFY(byteSum(w, c) - unusedPair != registerUInt32(w, c));
        QVERIFY(byteSum(w, m_layout.registersPerRecord) != registerUInt32(w, c));
        break;
    }
    case RecordBytes:
        write(0, {0, 1});
        QCOMPARE(registerUInt32(read(0, 6), m_layout.sizeRegister), 1700u);
        break;
    case StuckPage:
        write(0, {0, 1});
        // The write itself is answered normally, as write() demands; only the read back shows that
        // page 1 is still selected. Pages 2 and 0 must remain selectable.
        write(0, {0, 3});
        QCOMPARE(read(0, 2), RegisterVector({0, 1}));
        write(0, {0, 2});
        QCOMPARE(read(0, 2), RegisterVector({0, 2}));
        write(0, {0, 0});
        QCOMPARE(read(0, 2), RegisterVector({0, 0}));
        break;
    case FailingPage: {
        write(0, {0, 1});
        QByteArray reply;
        QString error;
        // Calls exchange() directly because write() would fail the test on the expected refusal. A
        // timeout also returns false but leaves the error empty, so the text check below tells the
        // two apart.
        QVERIFY(!exchange(*m_link, buildWriteRequest(1, 0, {0, 2}), &reply, &error));
        QVERIFY2(error.contains(QStringLiteral("异常码")), qPrintable(error));
        QCOMPARE(read(0, 2), RegisterVector({0, 1}));
        write(0, {0, 0});
        break;
    }
    case EraseKeepsLogging:
    case EraseStops: {
        const quint16 sw = m_layout.switchRegister;
        // Writing 1 first makes sure that logging is on, so that after the erase command 2 the
        // register shows whether logging went on (1) or stopped (0).
        write(sw, {0, 1});
        write(sw, {0, 2});
        QCOMPARE(read(sw, 2), RegisterVector({0, quint16(check == EraseKeepsLogging ? 1 : 0)}));
        write(0, {0, 1});
        QCOMPARE(registerUInt32(read(0, 6), m_layout.countRegister), 0u);
        // Erased memory reads as 0xFFFF in every word. A failed read gives an empty vector and
        // cannot pass for it.
        QCOMPARE(readRecord(0), RegisterVector(m_layout.registersPerRecord, 0xFFFF));
        write(0, {0, 0});
        break;
    }
    }
}

QTEST_GUILESS_MAIN(TestRecordLink)
#include "tst_recordlink.moc"
