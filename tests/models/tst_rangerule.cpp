/*
 * Checks how range texts of device settings become rules and what those rules accept. A text goes
 * through parseRangeRule, and notation() writes the resulting RangeRule back as a compact string
 * that is compared with a table. The same table is then held against the registers of the profiles
 * from createProfile, so that a range text in use can't go without an expected rule. Further tests
 * put values to allows() and compare the registers picked by isCommandOrCounter with fixed
 * addresses.
 */
#include "modelregistry.h"
#include "rangerule.h"

#include <QtTest>

namespace {

QString number(double v)
{
    // Twelve digits keep a bound such as 359999999 in plain notation, where the default six would
    // give 3.6e+08. Trailing zeros go, so 0.0000 reads as 0.
    return QString::number(v, 'g', 12);
}

// The rule written out by hand in the notation of the table below, so that a case
// reads as the range text says it.
QString notation(const RangeRule& rule)
{
    // An empty rule is written as "none" whatever suffix or remark it may carry, so the tests
    // don't look at those two for texts without a rule.
    if (rule.isEmpty())
        return QStringLiteral("none");
    QStringList parts;
    for (const RangePart& p : rule.parts) {
        QString s = number(p.low);
        if (!p.lowLabel.isEmpty())
            s += QLatin1Char('(') + p.lowLabel + QLatin1Char(')');
        // Bounds are the numbers outside the brackets. "0(0.1s)~5(5s)" is one part with low 0 and
        // high 5, and 0.1s and 5s are just labels.
        if (!p.isSingle()) {
            s += QLatin1Char('~') + number(p.high);
            if (!p.highLabel.isEmpty())
                s += QLatin1Char('(') + p.highLabel + QLatin1Char(')');
        }
        parts << s;
    }
    // Parts keep the order of the text, so "1(开)/0(关)" and "0(关)/1(开)" give different notations.
    // The tables rely on unit before note.
    QString s = parts.join(QLatin1Char('|'));
    if (!rule.suffix.isEmpty())
        s += QStringLiteral(" unit:") + rule.suffix;
    if (!rule.remark.isEmpty())
        s += QStringLiteral(" note:") + rule.remark;
    return s;
}

// Every range text of the three settings lists, with the rule it gives.
const QVector<QPair<const char*, const char*>>& ruledTexts()
{
    // Shared by the parsing test and the completeness test. Both "、" and "/" separate choices.
    // Words after a bare interval count as unit, words after a comma or in a final extra bracket
    // as note: "0~359999999 秒, 仅限5128A" has both.
    static const QVector<QPair<const char*, const char*>> list{
        {"0(关)、1(开)", "0(关)|1(开)"},
        {"0.001~9999", "0.001~9999"},
        {"0.001~9999(选项)", "0.001~9999 note:选项"},
        {"0(0.05s)、1(0.1s)、2(0.25s)、3(0.5s)、4(1s)、5(2s)、6(5s)",
         "0(0.05s)|1(0.1s)|2(0.25s)|3(0.5s)|4(1s)|5(2s)|6(5s)"},
        {"0(线性)/1(指数)", "0(线性)|1(指数)"},
        {"0(8次)/1(16次)/2(32次)/3(64次)", "0(8次)|1(16次)|2(32次)|3(64次)"},
        {"0(停止)/1(启动)/2(清零), 仅限5128A", "0(停止)|1(启动)|2(清零) note:仅限5128A"},
        {"0~359999999 秒, 仅限5128A", "0~359999999 unit:秒 note:仅限5128A"},
        {"0(不显)/1(显示), 仅限5128A选项", "0(不显)|1(显示) note:仅限5128A选项"},
        {"0(自动)/1(40A)/2(20A)/3(0.1A)/4(外接传感器)", "0(自动)|1(40A)|2(20A)|3(0.1A)|4(外接传感器)"},
        {"0(RMS)/1(AC)/2(DC)", "0(RMS)|1(AC)|2(DC)"},
        {"0(解锁)/1(锁定)", "0(解锁)|1(锁定)"},
        {"0(禁用)/1(启用)", "0(禁用)|1(启用)"},
        {"0(关)/1(开)", "0(关)|1(开)"},
        {"0.0000~99999", "0~99999"},
        {"0~99", "0~99"},
        {"0(高低模式)/1(合格不合格模式)", "0(高低模式)|1(合格不合格模式)"},
        {"1~9999", "1~9999"},
        {"0(0.1s)~5(5s)", "0(0.1s)~5(5s)"},
        {"0(8)~3(64)", "0(8)~3(64)"},
        {"0~8 见规约", "0~8 unit:见规约"},
        {"0(3)、1(6)", "0(3)|1(6)"},
        {"0(停止)/1(启动)/2(清零)", "0(停止)|1(启动)|2(清零)"},
        {"0~359999999 秒", "0~359999999 unit:秒"},
        {"0~359999 秒", "0~359999 unit:秒"},
        {"0(记满停止)/1(循环)", "0(记满停止)|1(循环)"},
        {"0(不显)/1(显示)(选项)", "0(不显)|1(显示) note:选项"},
        {"0(电压)/1(电流)", "0(电压)|1(电流)"},
        {"0(IEC)/1(CSA)", "0(IEC)|1(CSA)"},
        {"0(600V)~5(15V)、6(自动)", "0(600V)~5(15V)|6(自动)"},
        {"0(20A)~16(EAAUTO)", "0(20A)~16(EAAUTO)"},
        {"0(RMS)/1(AC)/2(DC)/3(V-MEAN)", "0(RMS)|1(AC)|2(DC)|3(V-MEAN)"},
        {"0(不保护)/1(保护)", "0(不保护)|1(保护)"},
        {"1(开)/0(关)", "1(开)|0(关)"},
        {"0~99999", "0~99999"},
        {"0(高低)/1(合格不合格)", "0(高低)|1(合格不合格)"},
        {"2(0.1s)~9(20s)", "2(0.1s)~9(20s)"},
        {"0(不显)/1(显示)", "0(不显)|1(显示)"},
        {"2~7 见规约", "2~7 unit:见规约"},
        {"0(自动)~9(15V)", "0(自动)~9(15V)"},
        {"0(自动)~19(EA1V)", "0(自动)~19(EA1V)"},
        {"0(3P4W)/1(3V3A)/2(3P3W)/3(1P3W)", "0(3P4W)|1(3V3A)|2(3P3W)|3(1P3W)"},
    };
    return list;
}

// Range texts of the settings lists that say nothing a value can be checked against.
const QVector<const char*>& unruledTexts()
{
    // This text starts with a number, 16, and must still give no rule instead of a single choice.
    static const QVector<const char*> list{"16位位图,1=屏蔽"};
    return list;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the rows for the slot of
// the same name and is not a test itself.
class TstRangeRule : public QObject
{
    Q_OBJECT
private slots:
    void profileTexts_data();
    void profileTexts();
    void everyProfileTextIsListed();
    void otherTexts_data();
    void otherTexts();
    void allows_data();
    void allows();
    void commandsAndCounters_data();
    void commandsAndCounters();
};

void TstRangeRule::profileTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The range text doubles as the row name, so a failure shows which text was read wrongly.
    for (const auto& t : ruledTexts())
        QTest::newRow(t.first) << QString::fromUtf8(t.first) << QString::fromUtf8(t.second);
    for (const char* t : unruledTexts())
        QTest::newRow(t) << QString::fromUtf8(t) << QStringLiteral("none");
}

void TstRangeRule::profileTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(notation(parseRangeRule(text)), expected);
}

// A profile that gains a new range text fails here until the text is entered in one of the two
// lists with the rule it should give.
void TstRangeRule::everyProfileTextIsListed()
{
    QSet<QString> listed;
    for (const auto& t : ruledTexts())
        listed.insert(QString::fromUtf8(t.first));
    for (const char* t : unruledTexts())
        listed.insert(QString::fromUtf8(t));
    int seen = 0;
    for (const QString& model : modelNames()) {
        // Held in a local variable, so the loop doesn't depend on how long the object from
        // createProfile lives.
        const QVector<RegisterDef> regs = createProfile(model)->paramRegisters();
        for (const RegisterDef& def : regs) {
            QVERIFY2(listed.contains(def.range),
                     qPrintable(QStringLiteral("%1 %2: range text \"%3\" is in neither list")
                                    .arg(model, def.name, def.range)));
            ++seen;
        }
    }
    // Counts registers, not distinct texts. The fixed total of 155 also catches a profile that
    // returns too few registers or none, which the loop alone would pass.
    QCOMPARE(seen, 49 + 71 + 35);
}

// The English range texts of the catalog and forms no profile uses (yet).
void TstRangeRule::otherTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("English comma list") << "0(Off), 1(On)" << "0(Off)|1(On)";
    // A slash inside brackets belongs to the label; splitting there would tear "High/Low Mode"
    // apart.
    QTest::newRow("slash inside a label") << "0(High/Low Mode)/1(Pass/Fail Mode)"
                                          << "0(High/Low Mode)|1(Pass/Fail Mode)";
    QTest::newRow("English remark") << "0(Stop)/1(Start)/2(Clear), 5128A only"
                                    << "0(Stop)|1(Start)|2(Clear) note:5128A only";
    // The comma makes these words a note, while the Chinese "0~8 见规约" without a comma yields a
    // unit.
    QTest::newRow("English note") << "0~8, see protocol" << "0~8 note:see protocol";
    QTest::newRow("English unit") << "0~359999999 s, 5128A only" << "0~359999999 unit:s note:5128A only";
    QTest::newRow("bracketed remark") << "0(Hidden)/1(Shown) (option)" << "0(Hidden)|1(Shown) note:option";
    QTest::newRow("empty") << "" << "none";
    QTest::newRow("remark only") << "RMS/AC/DC" << "none";
    QTest::newRow("example text") << "如 5121" << "none";
    // Reversed bounds give no rule; they are not swapped into 2~9.
    QTest::newRow("reversed interval") << "9~2" << "none";
    // One item that can't be read drops the whole rule. Keeping just the 0 would refuse values
    // that the words allow.
    QTest::newRow("list that turns to words") << "0(关)/其他" << "none";
    QTest::newRow("remark first") << "仅限5128A, 0~9" << "none";
    QTest::newRow("unit in the middle") << "0~9 秒/1(开)" << "none";
    // The leading minus belongs to the number, and the one tilde separates the bounds.
    QTest::newRow("signed bounds") << "-90~90" << "-90~90";
}

void TstRangeRule::otherTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(notation(parseRangeRule(text)), expected);
}

void TstRangeRule::allows_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("allowed");
    // Both ends of an interval belong to it. The rows close to the ends would fail if the
    // comparison rounded the value or allowed a tolerance that wide.
    QTest::newRow("interval low end") << "0.001~9999" << 0.001 << true;
    QTest::newRow("interval below") << "0.001~9999" << 0.0 << false;
    QTest::newRow("interval high end") << "0.001~9999" << 9999.0 << true;
    QTest::newRow("interval above") << "0.001~9999" << 9999.5 << false;
    QTest::newRow("just inside the low end") << "0.001~9999" << 0.0011 << true;
    QTest::newRow("just below the low end") << "0.001~9999" << 0.0009 << false;
    QTest::newRow("just inside the high end") << "0.001~9999" << 9998.999 << true;
    QTest::newRow("just above the high end") << "0.001~9999" << 9999.001 << false;
    QTest::newRow("signed low end") << "-90~90" << -90.0 << true;
    QTest::newRow("just below a signed low end") << "-90~90" << -90.01 << false;
    QTest::newRow("just above a signed high end") << "-90~90" << 90.01 << false;
    QTest::newRow("labelled interval low end") << "2(0.1s)~9(20s)" << 2.0 << true;
    QTest::newRow("labelled interval just below") << "2(0.1s)~9(20s)" << 1.99 << false;
    QTest::newRow("labelled interval high end") << "2(0.1s)~9(20s)" << 9.0 << true;
    QTest::newRow("labelled interval just above") << "2(0.1s)~9(20s)" << 9.01 << false;
    QTest::newRow("next to a choice") << "0(停止)/1(启动)/2(清零)" << 2.001 << false;
    QTest::newRow("labelled interval 99") << "2(0.1s)~9(20s)" << 99.0 << false;
    // Labels take no part in the comparison: 1 lies between the labelled times 0.1 and 20 but
    // below the low bound 2, so it is refused.
    QTest::newRow("labelled interval 1") << "2(0.1s)~9(20s)" << 1.0 << false;
    QTest::newRow("labelled interval 5") << "2(0.1s)~9(20s)" << 5.0 << true;
    QTest::newRow("choice") << "0(停止)/1(启动)/2(清零)" << 2.0 << true;
    QTest::newRow("not a choice") << "0(停止)/1(启动)/2(清零)" << 3.0 << false;
    // Choices match exact values and don't span an interval, so 0.5 between 0 and 1 is refused.
    QTest::newRow("between choices") << "0(关)、1(开)" << 0.5 << false;
    // A value passes if one part takes it: 4 falls in 0~5, 6 equals the single choice, and 7 fits
    // neither.
    QTest::newRow("mixed, interval") << "0(600V)~5(15V)、6(自动)" << 4.0 << true;
    QTest::newRow("mixed, choice") << "0(600V)~5(15V)、6(自动)" << 6.0 << true;
    QTest::newRow("mixed, beyond") << "0(600V)~5(15V)、6(自动)" << 7.0 << false;
    // A text without a rule must not block input, so allows() accepts the value.
    QTest::newRow("no rule") << "16位位图,1=屏蔽" << 40000.0 << true;
}

void TstRangeRule::allows()
{
    QFETCH(QString, range);
    QFETCH(double, value);
    QFETCH(bool, allowed);
    QCOMPARE(parseRangeRule(range).allows(value), allowed);
}

void TstRangeRule::commandsAndCounters_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QList<int>>("addresses");
    // Addresses are listed in ascending order, as the test sorts what it finds before comparing.
    QTest::newRow("5120A/5128A") << "5120A/5128A" << QList<int>{0x0058, 0x005A};
    QTest::newRow("5340A") << "5340A" << QList<int>{0x0058, 0x005A, 0x005C};
    QTest::newRow("5560") << "5560" << QList<int>{0x007E, 0x020A, 0x020C};
}

void TstRangeRule::commandsAndCounters()
{
    QFETCH(QString, model);
    QFETCH(QList<int>, addresses);
    QList<int> found;
    const QVector<RegisterDef> regs = createProfile(model)->paramRegisters();
    for (const RegisterDef& def : regs) {
        if (isCommandOrCounter(def))
            found << def.address;
    }
    // List comparison depends on order, and the order of the registers in a profile is not what is
    // tested. Both a missing and an extra address fail.
    std::sort(found.begin(), found.end());
    QCOMPARE(found, addresses);
}

QTEST_GUILESS_MAIN(TstRangeRule)
#include "tst_rangerule.moc"
