/*
 * Checks Modbus RTU request handling in memory, without a socket, a serial port or a child
 * process. One half hands complete request frames to a MeterBus and compares the reply bytes, the
 * silence or the registers left behind. The other half feeds pieces of a byte stream to an
 * RtuRequestFramer and compares the frames that come out. Table-driven slots run once per row of
 * their _data slot, and each run builds its own bus or framer, so no state passes from one row to
 * the next.
 */
#include "faultinjector.h"
#include "meterbus.h"
#include "modelregistry.h"
#include "rtuframe.h"
#include "rturequestframer.h"

#include <QtTest>

namespace {

// The bus takes over the meters. Each address gets its own SimMeter with a default configuration,
// so meters share a model but not their settings.
std::unique_ptr<MeterBus> makeBus(const QString& model, const QList<quint8>& addresses)
{
    auto bus = std::make_unique<MeterBus>();
    for (quint8 a : addresses)
        bus->addMeter(a, std::make_unique<SimMeter>(createProfile(model), SimMeterConfig()));
    return bus;
}

// fromHex() skips characters that are not hex digits, so a typing slip shortens the frame instead
// of raising an error.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class TestMeterBus : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void silence_data();
    void silence();
    void broadcastWriteReachesEveryMeter();
    void busOfSeveralMeters();
    void framing_data();
    void framing();
};

// Each row holds whole frames: address, function, data, CRC. An exception reply sets the top bit
// of the function and carries one code byte, so function 04 comes back as 84 with code 01.
void TestMeterBus::replies_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("read a setting") << "5340A" << hex("010300400002c5df") << hex("01030400000000fa33");
    QTest::newRow("write a setting") << "5340A" << hex("01100042000204447a0000436f") << hex("011000420002e1dc");
    QTest::newRow("function 04") << "5340A" << hex("01040000000131ca") << hex("01840182c0");
    QTest::newRow("function 06") << "5340A" << hex("01060040000149de") << hex("01860183a0");
    // A Modbus read may ask for 1 to 125 registers. 0 and 126 (0x7e) lie just outside that range
    // and give code 03.
    QTest::newRow("read of 0 registers") << "5340A" << hex("010300400000441e") << hex("0183030131");
    QTest::newRow("read of 126 registers") << "5340A" << hex("01030040007ec43e") << hex("0183030131");
    QTest::newRow("unmapped read") << "5340A" << hex("010350000001950a") << hex("018302c0f1");
    // Two registers need 4 data bytes, but the count byte says 05 and 5 bytes follow. The CRC has
    // to match, or the bus would stay silent instead of answering with code 03.
    QTest::newRow("byte count mismatch") << "5340A" << hex("011000420002050000000000c637") << hex("0190030c01");
    // Registers 0 and 1 hold the page as one 32-bit value, high word first, so 0000 0001 selects
    // page 1.
    QTest::newRow("page select") << "5560" << hex("0110000000020400000001326f") << hex("01100000000241c8");
    QTest::newRow("page register at page 0") << "5560" << hex("010300000002c40b") << hex("01030400000000fa33");
}

void TestMeterBus::replies()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    auto bus = makeBus(model, {1});
    const BusOutcome out = bus->handle(request, nullptr);
    QVERIFY(out.answered);
    QCOMPARE(out.reply.toHex(), reply.toHex());
}

void TestMeterBus::silence_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("other slave") << hex("020300400002c5ec");
    QTest::newRow("broadcast") << hex("00100042000204447a00004793");
    // The last byte is de where the valid read in replies_data() ends in df.
    QTest::newRow("bad CRC") << hex("010300400002c5de");
}

void TestMeterBus::silence()
{
    QFETCH(QByteArray, request);
    auto bus = makeBus(QStringLiteral("5340A"), {1});
    QVERIFY(!bus->handle(request, nullptr).answered);
}

void TestMeterBus::broadcastWriteReachesEveryMeter()
{
    auto bus = makeBus(QStringLiteral("5340A"), {1, 2});
    // Address 0 is the broadcast address and gets no reply, so the loop below reads each meter
    // directly to see the write. 447a 0000 is the float 1000.0.
    QVERIFY(!bus->handle(hex("00100042000204447a00004793"), nullptr).answered);
    for (quint8 a : {1, 2}) {
        RegisterVector regs;
        QCOMPARE(bus->meter(a)->readRegisters(0x42, 2, &regs), NoException);
        QCOMPARE(regs, RegisterVector({0x447A, 0x0000}));
    }
}

void TestMeterBus::busOfSeveralMeters()
{
    auto bus = makeBus(QStringLiteral("5560"), {1, 2, 3});
    // Each meter keeps its own settings and page.
    QVERIFY(bus->handle(hex("0110000000020400000001326f"), nullptr).answered);
    QCOMPARE(bus->meter(1)->selectedPage(), 1);
    QCOMPARE(bus->meter(2)->selectedPage(), 0);
    const BusOutcome second = bus->handle(hex("020300000002c438"), nullptr);
    QCOMPARE(second.reply.toHex(), hex("02030400000000c933").toHex());

    // An exception drawn from the fault generator replaces the reply and the write.
    FaultConfig config;
    config.exceptionRate = 1.0;
    // At a rate of 1.0 the exception does not depend on chance. The reply 03 90 04 is address 3,
    // function 10 with its top bit set, code 04.
    FaultInjector faults(config, 1);
    const BusOutcome failed = bus->handle(hex("03100042000204447a000048d7"), &faults);
    QCOMPARE(failed.reply.toHex(), hex("039004ec03").toHex());
    RegisterVector regs;
    bus->meter(3)->readRegisters(0x42, 2, &regs);
    QVERIFY(regs != RegisterVector({0x447A, 0x0000}));
}

void TestMeterBus::framing_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("silenceAfter");
    QTest::addColumn<QByteArrayList>("frames");
    const QByteArray read = hex("010300400002c5df");
    const QByteArray write = hex("01100042000204447a0000436f");
    QTest::newRow("whole") << QByteArrayList{read} << false << QByteArrayList{read};
    QTest::newRow("byte by byte") << [&] {
        QByteArrayList l;
        for (char c : write)
            l << QByteArray(1, c);
        return l;
    }() << false << QByteArrayList{write};
    QTest::newRow("two in one piece") << QByteArrayList{read + write} << false << QByteArrayList{read, write};
    // After ff, the bytes 01 03 look like the start of a read. The framer has to give up that
    // false start and find the real request two bytes later, without a silence to help it.
    QTest::newRow("garbage before") << QByteArrayList{hex("ff0103") + read} << false << QByteArrayList{read};
    QTest::newRow("garbage with unknown function, settled by silence")
        << QByteArrayList{hex("55aa") + read} << true << QByteArrayList{read};
    QTest::newRow("bad CRC then good") << QByteArrayList{hex("010300400002c5de"), read} << true << QByteArrayList{read};
    QTest::newRow("unknown function ends at silence")
        << QByteArrayList{hex("012b0e01007077")} << true << QByteArrayList{hex("012b0e01007077")};
    // Function 07 has no data, so its 4 bytes form a complete frame without waiting for a silence.
    QTest::newRow("diagnostic without data") << QByteArrayList{hex("010741e2")} << false
                                             << QByteArrayList{hex("010741e2")};
    QTest::newRow("partial frame dropped at silence") << QByteArrayList{read.left(5)} << true << QByteArrayList{};
    QTest::newRow("partial frame completed") << QByteArrayList{read.left(5), read.mid(5)} << false
                                             << QByteArrayList{read};
}

void TestMeterBus::framing()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, silenceAfter);
    QFETCH(QByteArrayList, frames);
    RtuRequestFramer framer;
    QByteArrayList got;
    for (const QByteArray& p : pieces)
        got += framer.feed(p);
    // flush() plays the part of the quiet gap that ends an RTU frame. It can still deliver frames,
    // so its result is appended, and it must leave nothing pending.
    if (silenceAfter)
        got += framer.flush();
    QCOMPARE(got, frames);
    if (silenceAfter)
        QCOMPARE(framer.pending(), 0);
}

QTEST_GUILESS_MAIN(TestMeterBus)
#include "tst_meterbus.moc"
