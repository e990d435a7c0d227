/*
 * Checks that the three views of harmonics a simulated meter offers agree: raw waveforms, harmonic
 * ratios and summary values. SimMeter is called directly, with no process or connection. The test
 * locks the meter, reads all register ranges, turns the raw samples into physical values, and
 * derives rms, fundamental and harmonics from them with a plain Fourier sum to compare with the
 * registers.
 */
#include "modelregistry.h"
#include "rtuframe.h"
#include "simmeter.h"

#include <QtTest>

#include <cmath>
#include <complex>

namespace {

// Modbus allows at most 125 registers in one read; a range of 300 is read as 120, 120 and 60.
constexpr int kChunk = 120;

RegisterVector readRange(SimMeter& meter, int start, int count)
{
    RegisterVector all;
    for (int at = start; at < start + count; at += kChunk) {
        RegisterVector part;
        // One failed read empties the whole result, which the size checks in the test notice.
        if (meter.readRegisters(quint16(at), quint16(std::min(kChunk, start + count - at)), &part) != NoException)
            return {};
        all += part;
    }
    return all;
}

// A float fills two registers, so both must lie inside the summary. NaN for a missing item makes
// the later comparisons false, and the test fails instead of passing unnoticed.
double summaryValue(const HarmonicLayout& h, const RegisterVector& summary, const QString& name)
{
    for (const HarmonicItem& item : h.summaryItems)
        if (item.name == name && item.offset + 1 < summary.size())
            return registerFloat(summary, item.offset);
    return std::nan("");
}

QVector<double> ratios(const RegisterVector& regs)
{
    QVector<double> r;
    for (int k = 0; k + 1 < regs.size(); k += 2)
        r.append(registerFloat(regs, k));
    return r;
}

// The sum is not normalised: a sine of amplitude A that falls on this bin gives A * n / 2.
std::complex<double> dftBin(const QVector<double>& x, int bin)
{
    std::complex<double> sum;
    const int n = x.size();
    for (int i = 0; i < n; ++i)
        sum += x.at(i) * std::polar(1.0, -2 * M_PI * double(bin) * i / n);
    return sum;
}

double rms(const QVector<double>& x)
{
    double s = 0;
    for (double v : x)
        s += v * v;
    return std::sqrt(s / x.size());
}

} // namespace

class TestHarmonics : public QObject
{
    Q_OBJECT

private slots:
    void waveformsAgreeWithSummaryAndRatios_data();
    void waveformsAgreeWithSummaryAndRatios();
};

void TestHarmonics::waveformsAgreeWithSummaryAndRatios_data()
{
    QTest::addColumn<QString>("model");
    // A zero-based index into the model's list of harmonic layouts, so unit 3 is row value 2.
    QTest::addColumn<int>("unit");
    QTest::newRow("5120A") << "5120A/5128A" << 0;
    QTest::newRow("5340A") << "5340A" << 0;
    QTest::newRow("5560 unit 1") << "5560" << 0;
    QTest::newRow("5560 unit 2") << "5560" << 1;
    QTest::newRow("5560 unit 3") << "5560" << 2;
}

void TestHarmonics::waveformsAgreeWithSummaryAndRatios()
{
    QFETCH(QString, model);
    QFETCH(int, unit);
    SimMeter meter(createProfile(model), SimMeterConfig());
    const HarmonicLayout h = meter.profile().harmonicRegisters().value(unit);
    QVERIFY(h.wavePoints > 0);
    meter.advanceTo(42.0);
    // The lock is held until the end of the test, because the ranges are read one after another
    // and then compared with each other.
    QCOMPARE(meter.writeRegisters(0, {SimMeter::kLockCommand, 0}), NoException);
    meter.advanceTo(43.0);

    const RegisterVector summary = readRange(meter, h.summaryStart, h.summaryCount);
    const QVector<double> ratioU = ratios(readRange(meter, h.harmonicUStart, h.harmonicUCount));
    const QVector<double> ratioI = ratios(readRange(meter, h.harmonicIStart, h.harmonicICount));
    const RegisterVector ctrl = readRange(meter, h.waveCtrlStart, h.waveCtrlCount);
    // Orders 1 to 50, so order k is at index k - 1.
    QCOMPARE(ratioU.size(), 50);
    QCOMPARE(ratioI.size(), 50);
    QCOMPARE(ctrl.size(), int(h.waveCtrlCount));
    // Turns a register address into an index in ctrl: waveCtrlStart + 4 becomes 4.
    auto at = [&](quint16 reg) { return reg - h.waveCtrlStart; };
    const double scaleU = registerFloat(ctrl, at(h.waveScaleUReg));
    const double scaleI = registerFloat(ctrl, at(h.waveScaleIReg));
    // Depending on the model, the offset is a float or one signed word; as a word, 0xFFFE means
    // -2.
    const double offsetU = h.offsetsAreFloat ? registerFloat(ctrl, at(h.waveOffsetUReg))
                                             : qint16(registerWord(ctrl, at(h.waveOffsetUReg)));
    const double offsetI = h.offsetsAreFloat ? registerFloat(ctrl, at(h.waveOffsetIReg))
                                             : qint16(registerWord(ctrl, at(h.waveOffsetIReg)));
    QVERIFY(scaleU > 0 && scaleI > 0);

    // Lets voltage and current pass through the same checks; the names are looked up in the
    // summary items.
    struct Channel
    {
        const char* rmsName;
        const char* fundamentalName;
        const char* thdName;
        quint16 start;
        double scale;
        double offset;
        QVector<double> ratios;
    };
    const Channel channels[] = {
        {"电压有效值", "基波电压", "THDu", h.waveUStart, scaleU, offsetU, ratioU},
        {"电流有效值", "基波电流", "THDi", h.waveIStart, scaleI, offsetI, ratioI},
    };
    for (const Channel& c : channels) {
        const RegisterVector raw = readRange(meter, c.start, h.wavePoints);
        QCOMPARE(raw.size(), h.wavePoints);
        QVector<double> wave;
        for (quint16 w : raw)
            wave.append((qint16(w) - c.offset) * c.scale);
        // Whole cycles carry no DC: a wrongly applied offset would show here.
        double mean = 0;
        for (double v : wave)
            mean += v / wave.size();
        // The tolerance is one raw step.
        QVERIFY2(qAbs(mean) < c.scale, qPrintable(QString::number(mean)));
        const double summaryRms = summaryValue(h, summary, QString::fromUtf8(c.rmsName));
        QVERIFY2(qAbs(rms(wave) - summaryRms) < 0.01 * summaryRms,
                 qPrintable(QStringLiteral("%1 vs %2").arg(rms(wave)).arg(summaryRms)));
        QCOMPARE(c.ratios.first(), 100.0);

        // The record holds whole cycles, so the fundamental falls on one bin and order
        // k on k times that bin.
        int cycles = 1;
        double best = 0;
        // Starts at 1 to leave out the DC bin. The strongest bin is taken as the fundamental, and
        // its number as the count of cycles.
        for (int b = 1; b < 40; ++b) {
            const double m = std::abs(dftBin(wave, b));
            if (m > best) {
                best = m;
                cycles = b;
            }
        }
        // The peak is 2 * best / n, and dividing by the root of 2 gives rms. With n = 1000 and
        // best = 500, the peak is 1 and the rms about 0.707.
        const double fundamental = best * M_SQRT2 / h.wavePoints;
        const double summaryFundamental = summaryValue(h, summary, QString::fromUtf8(c.fundamentalName));
        QVERIFY(qAbs(fundamental - summaryFundamental) < 0.01 * summaryFundamental);
        double oddSum = 0;
        // Bins from half the record length on mirror the lower ones. With 4 cycles in 128 points,
        // order 15 on bin 60 is the last one checked.
        for (int k = 2; k <= 50 && k * cycles < h.wavePoints / 2; ++k) {
            // Dividing by the fundamental cancels both the scale and the record length.
            const double measured = 100.0 * std::abs(dftBin(wave, k * cycles)) / best;
            QVERIFY2(qAbs(measured - c.ratios.at(k - 1)) < 0.05,
                     qPrintable(QStringLiteral("order %1: %2 vs %3").arg(k).arg(measured).arg(c.ratios.at(k - 1))));
            oddSum += c.ratios.at(k - 1) * c.ratios.at(k - 1);
        }
        const double thd = summaryValue(h, summary, QString::fromUtf8(c.thdName));
        // The distortion is the root of the summed squares of the ratios, in percent: 3 and 4
        // alone would give 5.
        QVERIFY(qAbs(std::sqrt(oddSum) - thd) < 0.01 * thd);
        QVERIFY(c.ratios.at(2) > 1.0);    // 3rd order: a few percent
        QCOMPARE(c.ratios.at(1), 0.0);    // even orders: none
    }
    QCOMPARE(meter.writeRegisters(0, {SimMeter::kReleaseCommand, 0}), NoException);
}

QTEST_GUILESS_MAIN(TestHarmonics)
#include "tst_harmonics.moc"
