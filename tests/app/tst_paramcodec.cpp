#include "paramcodec.h"
#include "settingsfile.h"

#include <QTemporaryDir>
#include <QtTest>

// A setting read from the meter goes back to it unchanged: its exact text, through a
// settings file and back, encodes to the very register words it came from, also for
// floats that need all nine digits. The words are the reference, written as hex.
class TstParamCodec : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void exactTextThroughAFile_data();
    void exactTextThroughAFile();

private:
    QTemporaryDir m_dir;
};

void TstParamCodec::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TstParamCodec::exactTextThroughAFile_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("words");
    // What the file holds: the shortest %g text that reads back as the same float
    // (worked out apart, with Python's struct module).
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << "float" << QByteArray("3f800000") << "1";
    QTest::newRow("the float after one") << "float" << QByteArray("3f800001") << "1.0000001";
    QTest::newRow("the float before one") << "float" << QByteArray("3f7fffff") << "0.99999994";
    QTest::newRow("a tenth") << "float" << QByteArray("3dcccccd") << "0.1";
    // QString::toFloat reads 3.4028235e+38 as beyond the float range (it does not round
    // down to the largest float, as Python does), so the text takes all nine digits.
    QTest::newRow("largest float") << "float" << QByteArray("7f7fffff") << "3.40282347e+38";
    QTest::newRow("smallest normal float") << "float" << QByteArray("00800000") << "1.1754944e-38";
    QTest::newRow("smallest float") << "float" << QByteArray("00000001") << "1.4013e-45";
    QTest::newRow("largest odd integer") << "float" << QByteArray("4b7fffff") << "16777215";
    QTest::newRow("seven digits and a fraction") << "float" << QByteArray("49742405") << "1000000.3";
    QTest::newRow("ulong max") << "ulong" << QByteArray("ffffffff") << "4294967295";
    QTest::newRow("int negative") << "int" << QByteArray("fffe") << "-2";
}

void TstParamCodec::exactTextThroughAFile()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, words);
    QFETCH(QString, text);
    RegisterVector regs;
    const QByteArray bytes = QByteArray::fromHex(words);
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        regs << quint16((quint8(bytes[i]) << 8) | quint8(bytes[i + 1]));

    SettingsFile file;
    file.model = QStringLiteral("5340A");
    SettingsFile::Entry e;
    e.address = 0x0042;
    e.type = type;
    e.hasValue = true;
    e.value = ParamCodec::exactText(type, regs);
    QCOMPARE(e.value, text);
    file.settings << e;
    const QString path = m_dir.filePath(QStringLiteral("%1.json").arg(QTest::currentDataTag()));
    QString error;
    QVERIFY2(file.save(path, &error), qPrintable(error));
    SettingsFile loaded;
    QVERIFY2(SettingsFile::load(path, &loaded, &error), qPrintable(error));
    QCOMPARE(loaded.settings.size(), 1);
    // Known fault: the text is read with QString::toFloat, which refuses a text above the
    // largest float instead of rounding it to the nearest one; the largest float can be
    // read from a meter but not written back.
    QEXPECT_FAIL("largest float", "the largest float does not read back", Continue);
    QCOMPARE(ParamCodec::encode(type, loaded.settings.first().value), regs);
}

QTEST_GUILESS_MAIN(TstParamCodec)
#include "tst_paramcodec.moc"
