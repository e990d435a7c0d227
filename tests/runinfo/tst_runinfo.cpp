/*
 * Checks how the details of a run become part of an export file name, a summary line and stored
 * settings. The name tests go from the raw fields to a tag, from the tag to a full name, and then
 * create a real file to see that the name is accepted. The other tests cover blank fields, length
 * limits and a round trip through the settings.
 */
#include "runinfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A fixed moment, which appears in the names as 20240501_103000.
const QDateTime kWhen(QDate(2024, 5, 1), QTime(10, 30, 0));
const QString kPattern = QStringLiteral("召测数据_%1.xlsx");
} // namespace

class TstRunInfo : public QObject
{
    Q_OBJECT
private slots:
    void fileNameTag_data();
    void fileNameTag();
    void noTagKeepsTheNameOfBefore();
    void cleanedTrimsAndCuts();
    void settingsRemembered();
};

void TstRunInfo::fileNameTag_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("tag");
    QTest::newRow("both") << "PM-3" << "SN001" << "PM-3_SN001";
    QTest::newRow("device only") << "电能表A" << "" << "电能表A";
    // A device of blanks counts as empty, so no underscore is left in front of the serial.
    QTest::newRow("serial only") << "  " << "SN001" << "SN001";
    QTest::newRow("neither") << "" << "" << "";
    // Each separator becomes an underscore, giving .._.._etc_passwd, and the leading dots are
    // dropped. What remains cannot climb out of the folder.
    QTest::newRow("path separators") << "../../etc/passwd" << "a\\b" << "_.._etc_passwd_a_b";
    QTest::newRow("refused by Windows") << "a:b*c?d\"e<f>g|h" << "" << "a_b_c_d_e_f_g_h";
    // Tab, line feed and the delete character become underscores, while the plain blank stays.
    QTest::newRow("controls and white space") << "a\tb\n c" << "x\x7fy" << "a_b_ c_x_y";
    QTest::newRow("white space runs") << "  Meter   one  " << "" << "Meter one";
    // Nothing is left of a device made of dots, so the tag is the serial alone.
    QTest::newRow("dots only") << "..." << "SN" << "SN";
    // A field is cut to 24 UTF-16 units in the tag. This character takes three bytes in UTF-8, so
    // 40 of them would be 120 bytes.
    QTest::newRow("long text cut") << QString(40, QChar(0x8868)) << "" << QString(24, QChar(0x8868));
    // U+1F50C is two UTF-16 units; a cut between them would leave half a character.
    QTest::newRow("no half character") << QString(23, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x94\x8C") << ""
                                       << QString(23, QLatin1Char('a'));
}

void TstRunInfo::fileNameTag()
{
    QFETCH(QString, device);
    QFETCH(QString, serial);
    QFETCH(QString, tag);
    RunInfo info;
    info.device = device;
    info.serial = serial;
    // The operator and the note are filled in to show that neither reaches the tag; the slash
    // would also split the name into a path.
    info.operatorName = QStringLiteral("张三/李四");
    info.note = QStringLiteral("not in the name");
    QCOMPARE(info.fileNameTag(), tag);

    // The file system takes the whole name as one file in the folder, not a path.
    const QString name = RunInfo::exportFileName(kPattern, kWhen, info.fileNameTag());
    // Many file systems limit a name to 255 bytes, not characters, so the UTF-8 form is measured.
    QVERIFY(name.toUtf8().size() < 255);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(QDir(dir.path()).filePath(name));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
    file.close();
    // Folders are listed too, so a separator left in the name would show up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{name});
    const QString expected = tag.isEmpty() ? QStringLiteral("召测数据_20240501_103000.xlsx")
                                           : QStringLiteral("召测数据_%1_20240501_103000.xlsx").arg(tag);
    QCOMPARE(name, expected);
}

void TstRunInfo::noTagKeepsTheNameOfBefore()
{
    QCOMPARE(RunInfo::exportFileName(kPattern, kWhen, QString()), QStringLiteral("召测数据_20240501_103000.xlsx"));
    QVERIFY(RunInfo().isEmpty());
    RunInfo blank;
    // White space alone does not make the details count as filled in.
    blank.note = QStringLiteral(" \t ");
    QVERIFY(blank.isEmpty());
    QCOMPARE(blank.summary(), QString());
    QVERIFY(blank.cleaned().note.isEmpty());
}

void TstRunInfo::cleanedTrimsAndCuts()
{
    RunInfo info;
    info.device = QStringLiteral("  DUT  ");
    info.serial = QString(RunInfo::MaxFieldLength + 5, QLatin1Char('9'));
    info.note = QString(RunInfo::MaxNoteLength + 1, QLatin1Char('n'));
    const RunInfo c = info.cleaned();
    QCOMPARE(c.device, QStringLiteral("DUT"));
    QCOMPARE(c.serial.size(), RunInfo::MaxFieldLength);
    QCOMPARE(c.note.size(), RunInfo::MaxNoteLength);
    // The operator was left empty, so the summary skips its label as well.
    QCOMPARE(c.summary(), QStringLiteral("被测设备: DUT; 序列号: %1; 备注: %2").arg(c.serial, c.note));
}

void TstRunInfo::settingsRemembered()
{
    RunInfo info;
    info.device = QStringLiteral("PM-3");
    info.serial = QStringLiteral("SN001");
    info.operatorName = QStringLiteral("王五");
    // Percent sign, comma and degree sign must come back from the settings unchanged.
    info.note = QStringLiteral("温度 25 °C, 负载 50%");
    info.save();
    QCOMPARE(RunInfo::fromSettings(), info);
    // Saving empty details must overwrite every field stored before, or old values would return.
    RunInfo().save();
    QVERIFY(RunInfo::fromSettings().isEmpty());
}

QTEST_GUILESS_MAIN(TstRunInfo)
#include "tst_runinfo.moc"
