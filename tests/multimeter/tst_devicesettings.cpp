/*
 * Writes one device into a temporary INI file, loads it through DeviceSettings and compares the
 * name with what the chosen language should show. The store path and the language are global
 * state, set up before loading and put back when the test case ends. Each data row replaces the
 * stored device, so rows do not depend on one another.
 */
#include "catalog.h"
#include "devicesettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The device list read back from the settings store: a default name saved in one
// language reads in the other; the names the user gave stay as typed.
class TestDeviceSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void storedNames_data();
    void storedNames();

private:
    QTemporaryDir m_dir;
};

void TestDeviceSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The directory is still empty at this point, so the catalog must have entries without any
    // file found there.
    QVERIFY(!loadCatalog(m_dir.path()).isEmpty());
    DeviceSettings::useStoreFile(m_dir.filePath(QStringLiteral("devices.ini")));
}

void TestDeviceSettings::cleanupTestCase()
{
    setEnglish(false);
    DeviceSettings::useStoreFile(QString());
}

// Only the default word followed directly by a number is translated: "表1" becomes "Meter 1", while
// "表3a", "表 4" and a bare "表" count as the user's own.
void TestDeviceSettings::storedNames_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Chinese default in English") << true << "表1" << "Meter 1";
    QTest::newRow("English default in Chinese") << false << "Meter 12" << "表12";
    QTest::newRow("Chinese default in Chinese") << false << "表3" << "表3";
    QTest::newRow("English default in English") << true << "Meter 4" << "Meter 4";
    QTest::newRow("user's name") << true << "泵房" << "泵房";
    QTest::newRow("more than the number") << true << "表3a" << "表3a";
    QTest::newRow("no number") << true << "表" << "表";
    QTest::newRow("space before the number") << true << "表 4" << "表 4";
    QTest::newRow("English word of the user's") << false << "Meter A" << "Meter A";
    QTest::newRow("empty") << true << "" << "";
}

void TestDeviceSettings::storedNames()
{
    QFETCH(bool, english);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    {
        // The inner scope matters: the QSettings destructor writes pending changes to the file
        // before loadDevices reads it.
        QSettings s(m_dir.filePath(QStringLiteral("devices.ini")), QSettings::IniFormat);
        s.clear();
        s.beginWriteArray(QStringLiteral("multDevices"), 1);
        s.setArrayIndex(0);
        s.setValue(QStringLiteral("addr"), 5);
        s.setValue(QStringLiteral("name"), stored);
        s.endArray();
    }
    // The language has to be set before loading, since the loaded name is already the translated
    // one.
    setEnglish(english);
    const QVector<MeterDevice> meters = DeviceSettings::loadDevices();
    QCOMPARE(meters.size(), 1);
    QCOMPARE(meters.first().name, shown);
    QCOMPARE(int(meters.first().addr), 5);
}

QTEST_GUILESS_MAIN(TestDeviceSettings)
#include "tst_devicesettings.moc"
