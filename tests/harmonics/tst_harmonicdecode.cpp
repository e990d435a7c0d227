/*
 * Feeds literal register values to the harmonic decoders and compares the decoded numbers, texts
 * and table rows. Layouts come from the profiles that createProfile returns, so the tests also
 * depend on those register maps; some rows change a copy to reach a case no profile is asked for.
 * Floats occupy two registers with the high word first, and the values used are mostly exact in
 * binary. The slots share no state and can run in any order.
 */
#include "harmonicdecode.h"
#include "modelregistry.h"

#include <QtTest>

using namespace Harmonics;

// Both types are test columns and so pass through QVariant, which needs these declarations at
// global scope.
Q_DECLARE_METATYPE(HarmonicLayout)
Q_DECLARE_METATYPE(Harmonics::WaveConversion)

namespace {
// Returns a copy that a test may change freely. If the profile had no layouts, value(0) would give
// a default-constructed one instead of reading out of range.
HarmonicLayout singlePhaseLayout()
{
    return createProfile(QStringLiteral("5120A/5128A"))->harmonicRegisters().value(0);
}
// unit counts from zero, so 1 selects the meter's unit 2.
HarmonicLayout threeElementLayout(int unit)
{
    return createProfile(QStringLiteral("5560"))->harmonicRegisters().value(unit);
}
} // namespace

class TstHarmonicDecode : public QObject
{
    Q_OBJECT
private slots:
    void chunkPlan_data();
    void chunkPlan();
    void selfCheck_data();
    void selfCheck();
    void summary_data();
    void summary();
    void ratios();
    void waveControl_data();
    void waveControl();
    void waveChunk();
    void rows();
};

void TstHarmonicDecode::chunkPlan_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("lastOffset");
    QTest::addColumn<int>("lastCount");
    // A chunk holds at most 120 points: 1000 is 8 * 120 + 40, which makes nine chunks, the last at
    // 8 * 120 = 960.
    QTest::newRow("1000") << 1000 << 9 << 960 << 40;
    QTest::newRow("2048") << 2048 << 18 << 2040 << 8;
    QTest::newRow("exactly one") << 120 << 1 << 0 << 120;
    QTest::newRow("one over") << 121 << 2 << 120 << 1;
    // With no chunks there is no last one, and the -1 values are never compared.
    QTest::newRow("none") << 0 << 0 << -1 << -1;
}

void TstHarmonicDecode::chunkPlan()
{
    QFETCH(int, points);
    QFETCH(int, chunks);
    QFETCH(int, lastOffset);
    QFETCH(int, lastCount);
    const QVector<WaveChunk> plan = waveChunkPlan(points);
    QCOMPARE(plan.size(), chunks);
    int covered = 0;
    for (const WaveChunk& c : plan) {
        // Each chunk must start where the one before ended, which excludes gaps, overlaps and a
        // changed order.
        QCOMPARE(c.offset, covered);
        QVERIFY(c.count >= 1 && c.count <= 120);
        covered += c.count;
    }
    QCOMPARE(covered, points);
    // last() must not be called on an empty plan.
    if (chunks > 0) {
        QCOMPARE(plan.last().offset, lastOffset);
        QCOMPARE(int(plan.last().count), lastCount);
    }
}

void TstHarmonicDecode::selfCheck_data()
{
    QTest::addColumn<quint16>("waveUStart");
    QTest::addColumn<quint16>("waveIStart");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("message");
    // The current waveform must start right behind the voltage waveform: 0x0266 + 1000 = 0x064E.
    QTest::newRow("5120A") << quint16(0x0266) << quint16(0x064E) << 1000 << QString();
    QTest::newRow("5560 unit 3") << quint16(0x8830) << quint16(0x9030) << 2048 << QString();
    QTest::newRow("current start of the 2048-point meter")
        << quint16(0x0266) << quint16(0x0A66) << 1000 << QStringLiteral("波形地址自检失败: waveI=0a66 应为 064e");
    QTest::newRow("short figures zero-filled")
        << quint16(0x0010) << quint16(0x0020) << 8 << QStringLiteral("波形地址自检失败: waveI=0020 应为 0018");
    QTest::newRow("current one register late")
        << quint16(0x0266) << quint16(0x064F) << 1000 << QStringLiteral("波形地址自检失败: waveI=064f 应为 064e");
    QTest::newRow("current one register early")
        << quint16(0x0266) << quint16(0x064D) << 1000 << QStringLiteral("波形地址自检失败: waveI=064d 应为 064e");
    QTest::newRow("one point") << quint16(0x0266) << quint16(0x0267) << 1 << QString();
    // 0x0266 - 1 is 0x0265, so the addresses agree and the point count alone causes the rejection.
    // That is why the message shows the same number twice; the next row does the same with 0.
    QTest::newRow("negative points") << quint16(0x0266) << quint16(0x0265) << -1
                                     << QStringLiteral("波形地址自检失败: waveI=0265 应为 0265");
    QTest::newRow("no points") << quint16(0x0266) << quint16(0x0266) << 0
                               << QStringLiteral("波形地址自检失败: waveI=0266 应为 0266");
    // The sum 0xFFF0 + 0x20 must stay 0x10010. Cut to 16 bits it would be 0x0010 and match the
    // given start.
    QTest::newRow("past the register space")
        << quint16(0xFFF0) << quint16(0x0010) << 0x20 << QStringLiteral("波形地址自检失败: waveI=0010 应为 10010");
}

void TstHarmonicDecode::selfCheck()
{
    QFETCH(quint16, waveUStart);
    QFETCH(quint16, waveIStart);
    QFETCH(int, points);
    QFETCH(QString, message);
    // Only the three fields under test are replaced; the rest stays as the profile defines it.
    HarmonicLayout h = singlePhaseLayout();
    h.waveUStart = waveUStart;
    h.waveIStart = waveIStart;
    h.wavePoints = points;
    QCOMPARE(selfCheckMessage(h), message);
    // The two functions must agree: an empty message means consistent addresses, and any text
    // means the opposite.
    QCOMPARE(waveAddressesConsistent(h), message.isEmpty());
}

void TstHarmonicDecode::summary_data()
{
    QTest::addColumn<QVector<quint16>>("regs");
    QTest::addColumn<QString>("standard");
    QTest::addColumn<QString>("thdu");
    QTest::addColumn<QString>("currentRms");
    // Offsets of the single-phase summary: 标准 0 (ulong), THDu 2, ..., 电流有效值 14.
    QVector<quint16> full(18, 0);
    // The standard is a 32-bit number in registers 0 and 1, high word first, so the 1 belongs in
    // register 1.
    full[1] = 1;
    full[2] = 0x40A0;   // 5.0
    full[14] = 0x3FC0;  // 1.5
    QTest::newRow("CSA") << full << "CSA" << "5.0000" << "1.5000";
    QVector<quint16> iec = full;
    iec[1] = 0;
    QTest::newRow("IEC for 0") << iec << "IEC" << "5.0000" << "1.5000";
    iec[1] = 2;
    QTest::newRow("IEC for 2") << iec << "IEC" << "5.0000" << "1.5000";
    QVector<quint16> high = full;
    high[0] = 1;   // 0x00010001 is not 1
    QTest::newRow("high word counts") << high << "IEC" << "5.0000" << "1.5000";
    // The last item needs registers 14 and 15: with 15 registers it is left out.
    QTest::newRow("short block") << full.mid(0, 15) << "CSA" << "5.0000" << QString();
    // An empty block must leave the items out rather than report zeros.
    QTest::newRow("nothing") << QVector<quint16>() << QString() << QString() << QString();
}

void TstHarmonicDecode::summary()
{
    QFETCH(QVector<quint16>, regs);
    QFETCH(QString, standard);
    QFETCH(QString, thdu);
    QFETCH(QString, currentRms);
    const QHash<QString, QString> info = decodeSummary(singlePhaseLayout().summaryItems, regs);
    QCOMPARE(info.value(QStringLiteral("标准")), standard);
    QCOMPARE(info.value(QStringLiteral("THDu")), thdu);
    QCOMPARE(info.value(QStringLiteral("电流有效值")), currentRms);
    // value() returns an empty string for a missing key too, so contains() is needed to tell the
    // cases apart. A null expected text stands for an item that must be absent.
    QCOMPARE(info.contains(QStringLiteral("电流有效值")), !currentRms.isNull());
}

void TstHarmonicDecode::ratios()
{
    // 0x42C8 0x0000 is 100.0 and 0x3F00 0x0000 is 0.5. The fifth register is only half a float and
    // is dropped. The parentheses around the expected vector keep the macro from splitting it at
    // its comma.
    QCOMPARE(decodeRatios({0x42C8, 0x0000, 0x3F00, 0x0000, 0x4000}), (QVector<float>{100.0f, 0.5f}));
    QCOMPARE(decodeRatios({0x4000}), QVector<float>());
}

void TstHarmonicDecode::waveControl_data()
{
    QTest::addColumn<HarmonicLayout>("layout");
    QTest::addColumn<QVector<quint16>>("regs");
    QTest::addColumn<WaveConversion>("expected");
    // None of these values appears among the decoded ones, so a field that kept its old value can
    // be recognised. They must equal the fallback that waveControl() passes to the decoder.
    const WaveConversion previous{7, 8, 9, 10};
    // Single-phase: scales 0x0260/0x0262 as floats, offsets 0x0264/0x0265 as int16.
    QTest::newRow("16-bit offsets")
        << singlePhaseLayout() << QVector<quint16>{0x3F00, 0, 0x4000, 0, 0x0003, 0xFFFE}
        << WaveConversion{0.5f, 2.0f, 3.0f, -2.0f};
    QTest::newRow("short block keeps the rest")
        << singlePhaseLayout() << QVector<quint16>{0x3F00, 0, 0x4000, 0, 0x0003}
        << WaveConversion{0.5f, 2.0f, 3.0f, previous.offsetI};
    // The current scale needs registers 2 and 3 of the block. With only its high word present it
    // must keep the old value, not decode half a number.
    QTest::newRow("half a float keeps it")
        << singlePhaseLayout() << QVector<quint16>{0x3F00, 0, 0x4000}
        << WaveConversion{0.5f, previous.scaleI, previous.offsetU, previous.offsetI};
    // 5560 unit 2: four floats at 0x7810, 0x7812, 0x7814, 0x7816 of a 10-register block.
    QTest::newRow("float offsets")
        << threeElementLayout(1) << QVector<quint16>{0x3F00, 0, 0x4000, 0, 0x4040, 0, 0xC000, 0, 0, 0}
        << WaveConversion{0.5f, 2.0f, 3.0f, -2.0f};
    HarmonicLayout before = threeElementLayout(0);
    // The voltage scale now lies at index -2 of the block. It must be left alone while the other
    // three fields still decode from theirs.
    before.waveScaleUReg = before.waveCtrlStart - 2;
    QTest::newRow("register before the block")
        << before << QVector<quint16>{0x3F00, 0, 0x4000, 0, 0x4040, 0, 0xC000, 0, 0, 0}
        << WaveConversion{previous.scaleU, 2.0f, 3.0f, -2.0f};
}

void TstHarmonicDecode::waveControl()
{
    QFETCH(HarmonicLayout, layout);
    QFETCH(QVector<quint16>, regs);
    QFETCH(WaveConversion, expected);
    const WaveConversion c = decodeWaveControl(layout, regs, WaveConversion{7, 8, 9, 10});
    QCOMPARE(c.scaleU, expected.scaleU);
    QCOMPARE(c.scaleI, expected.scaleI);
    QCOMPARE(c.offsetU, expected.offsetU);
    QCOMPARE(c.offsetI, expected.offsetI);
}

void TstHarmonicDecode::waveChunk()
{
    // The -1 fill marks elements that no chunk has written: indexes 0 and 4 must still hold it
    // after the first call.
    QVector<float> wave(5, -1.0f);
    // (sample - 3) * 0.5, samples signed: 0xFFFD = -3.
    decodeWaveChunk({0x0005, 0xFFFD, 0x0003}, 1, 0.5f, 3.0f, &wave);
    // The offset is subtracted before scaling: (5 - 3) * 0.5 = 1, (-3 - 3) * 0.5 = -3 and (3 - 3)
    // * 0.5 = 0.
    QCOMPARE(wave, (QVector<float>{-1.0f, 1.0f, -3.0f, 0.0f, -1.0f}));
    // A chunk reaching past the end fills only what the waveform holds.
    decodeWaveChunk({0x0004, 0x0004, 0x0004}, 3, 1.0f, 0.0f, &wave);
    // Of three samples placed from index 3 on, two fit in the five elements. The third is dropped
    // and the vector does not grow.
    QCOMPARE(wave, (QVector<float>{-1.0f, 1.0f, -3.0f, 4.0f, 4.0f}));
}

void TstHarmonicDecode::rows()
{
    // The longer list sets the number of rows, and \"--\" fills the column of the shorter one.
    // Orders count from 1. Values are rounded to three decimals, so 99.9996 becomes 100.000 and
    // 0.0004 becomes 0.000.
    const QVector<QStringList> rows = tableRows({100.0f, 2.5f, 0.0004f}, {99.9996f});
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], (QStringList{"1", "100.000", "100.000"}));
    QCOMPARE(rows[1], (QStringList{"2", "2.500", "--"}));
    QCOMPARE(rows[2], (QStringList{"3", "0.000", "--"}));
    // The first list may be the shorter one as well.
    QCOMPARE(tableRows({}, {1.0f}), (QVector<QStringList>{{"1", "--", "1.000"}}));
    QVERIFY(tableRows({}, {}).isEmpty());
}

QTEST_GUILESS_MAIN(TstHarmonicDecode)
#include "tst_harmonicdecode.moc"
