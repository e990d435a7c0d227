/*
 * Checks which connection settings the main window stores, when it writes them and what it makes
 * of stored values that do not fit. The tests meet the window only through the QSettings store:
 * they either seed keys and compare the widgets of a new MainWindow, or change widgets and read
 * the keys back. The matching of stored model and port names is also tested directly, without a
 * window. XDG_CONFIG_HOME has to name a scratch folder for the run, because init empties the store
 * before each test.
 */
#include "catalog.h"
#include "mainwindow.h"
#include "modelregistry.h"
#include "settingsmatch.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

namespace {

// One object serves the whole run. The sync on each call writes pending changes and takes in what
// others have written to the file. Organisation and application name must be the ones the window
// uses, or the tests would look at a different store.
QSettings* settings()
{
    static QSettings* s = new QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    s->sync();
    return s;
}

// Finds a widget by type and object name and gives null if there is none. Callers mostly use the
// result unchecked, so an object name changed in the window has to be changed here as well.
template <typename T>
T* child(QWidget& w, const char* name)
{
    return w.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void storeIsIsolated();
    void valuesSurviveRecreation();
    void loadEdgeCases_data();
    void loadEdgeCases();
    void loadingDoesNotSave();
    void absurdValuesCorrected_data();
    void absurdValuesCorrected();
    void selectorsSaveAtOnce_data();
    void selectorsSaveAtOnce();
    void addressEditsSaveButHostEditsWait();
    void refreshSavesFirstPort();
    void modelMatch_data();
    void modelMatch();
    void portMatch_data();
    void portMatch();
};

// QTest runs this before every test function and every data row, so no row sees keys left by the
// one before. The language is set back too, as texts are compared.
void TestSettings::init()
{
    settings()->clear();
    settings()->sync();
    setEnglish(false);
}

// Guards the other tests: the store must lie below XDG_CONFIG_HOME, not in the settings of the
// person running them.
void TestSettings::storeIsIsolated()
{
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(!home.isEmpty());
    QCOMPARE(settings()->fileName(), home + QStringLiteral("/岚拓仪器/LantuoHMI.conf"));
    // An emptied store need not have a file yet; writing a key and syncing forces one onto the
    // disk.
    settings()->setValue(QStringLiteral("probe"), 1);
    settings()->sync();
    QVERIFY(QFile::exists(home + QStringLiteral("/岚拓仪器/LantuoHMI.conf")));
    settings()->remove(QStringLiteral("probe"));
}

void TestSettings::valuesSurviveRecreation()
{
    {
        // The first window lives in a scope of its own and is gone before the second is created,
        // so what the second shows can only have come from the store.
        MainWindow w;
        w.show();
        child<QComboBox>(w, "modelCombo")->setCurrentText(QStringLiteral("5560"));
        child<QComboBox>(w, "baudCombo")->setCurrentText(QStringLiteral("9600"));
        child<QSpinBox>(w, "addrSpin")->setValue(17);
        child<QLineEdit>(w, "ipEdit")->setText(QStringLiteral("  127.0.0.1 "));
        child<QSpinBox>(w, "netPortSpin")->setValue(1502);
        child<QComboBox>(w, "linkModeCombo")->setCurrentIndex(1);
        w.close();
    }
    settings()->sync();
    QCOMPARE(settings()->value("netHost").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(settings()->value("linkMode").toString(), QStringLiteral("net"));

    MainWindow w;
    QCOMPARE(child<QComboBox>(w, "modelCombo")->currentText(), QStringLiteral("5560"));
    QCOMPARE(child<QComboBox>(w, "baudCombo")->currentText(), QStringLiteral("9600"));
    QCOMPARE(child<QSpinBox>(w, "addrSpin")->value(), 17);
    QCOMPARE(child<QLineEdit>(w, "ipEdit")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(child<QSpinBox>(w, "netPortSpin")->value(), 1502);
    QCOMPARE(child<QComboBox>(w, "linkModeCombo")->currentIndex(), 1);
    // The second window is never shown, so isVisible would be false for both groups. isHidden
    // tells which one was hidden explicitly.
    QVERIFY(!child<QWidget>(w, "netGroup")->isHidden());
    QVERIFY(child<QWidget>(w, "serialGroup")->isHidden());
}

// "shown" holds the spin box value or the combo text, except for linkModeCombo, where it is the
// index.
void TestSettings::loadEdgeCases_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("shown");

    QTest::newRow("addr 0") << "addr" << QVariant(0) << "addrSpin" << "1";
    // The accepted addresses are 1 to 255. A value outside falls back to 1 and is not clamped: 300
    // gives 1, not 255.
    QTest::newRow("addr 300") << "addr" << QVariant(300) << "addrSpin" << "1";
    QTest::newRow("addr 255") << "addr" << QVariant(255) << "addrSpin" << "255";
    QTest::newRow("model exact") << "model" << QVariant("5340A") << "modelCombo" << "5340A";
    // Model names match in both directions: "5128A" is part of the item "5120A/5128A", and
    // "LT5560" contains the item "5560". With no match, the first model is selected.
    QTest::newRow("model inside item") << "model" << QVariant("5128A") << "modelCombo" << "5120A/5128A";
    QTest::newRow("model containing item") << "model" << QVariant("LT5560") << "modelCombo" << "5560";
    QTest::newRow("model unknown") << "model" << QVariant("9999") << "modelCombo" << modelNames().first();
    QTest::newRow("model case") << "model" << QVariant("5340a") << "modelCombo" << modelNames().first();
    QTest::newRow("baud item") << "baud" << QVariant("4800") << "baudCombo" << "4800";
    // A rate that is not in the list leaves the combo at 115200.
    QTest::newRow("baud not an item") << "baud" << QVariant("12345") << "baudCombo" << "115200";
    QTest::newRow("linkMode net") << "linkMode" << QVariant("net") << "linkModeCombo" << "1";
    QTest::newRow("linkMode empty") << "linkMode" << QVariant("") << "linkModeCombo" << "0";
    // Only the exact text "net" selects the network; other spellings and the empty text give
    // serial.
    QTest::newRow("linkMode NET") << "linkMode" << QVariant("NET") << "linkModeCombo" << "0";
    QTest::newRow("linkMode serial") << "linkMode" << QVariant("serial") << "linkModeCombo" << "0";
    QTest::newRow("netPort") << "netPort" << QVariant(502) << "netPortSpin" << "502";
}

void TestSettings::loadEdgeCases()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, widget);
    QFETCH(QString, shown);
    settings()->setValue(key, stored);
    settings()->sync();

    MainWindow w;
    QWidget* target = w.findChild<QWidget*>(widget);
    QVERIFY(target);
    if (auto* spin = qobject_cast<QSpinBox*>(target))
        QCOMPARE(QString::number(spin->value()), shown);
    else if (widget == QLatin1String("linkModeCombo"))
        QCOMPARE(QString::number(qobject_cast<QComboBox*>(target)->currentIndex()), shown);
    else
        QCOMPARE(qobject_cast<QComboBox*>(target)->currentText(), shown);
}

// Filling the widgets while loading must not trigger the saving that a user's change does. If it
// did, the stored 300 would be overwritten with the 1 that the address box shows.
void TestSettings::loadingDoesNotSave()
{
    settings()->setValue("addr", 300);
    settings()->setValue("model", "9999");
    settings()->setValue("baud", "12345");
    settings()->setValue("linkMode", "net");
    settings()->sync();
    {
        MainWindow w;
        settings()->sync();
        QCOMPARE(settings()->value("addr").toInt(), 300);
        QCOMPARE(settings()->value("model").toString(), QStringLiteral("9999"));
        QCOMPARE(settings()->value("baud").toString(), QStringLiteral("12345"));
        // A save writes the other fields as well, so the absence of these keys shows that none
        // took place.
        QVERIFY(!settings()->contains("port"));
        QVERIFY(!settings()->contains("netPort"));
    }
}

// Numbers beyond a limit are moved to it: an interval of 3000000 becomes 3600 and -5 becomes 0,
// port 70000 becomes 65535. Text that is no number gives the default instead: "soon" becomes 5,
// "http" becomes 2000.
void TestSettings::absurdValuesCorrected_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("widget");   // empty: only the note
    QTest::addColumn<int>("shown");
    QTest::newRow("interval of a month") << "wave/interval" << QVariant(3000000) << "intervalSpin" << 3600;
    QTest::newRow("negative interval") << "wave/interval" << QVariant(-5) << "intervalSpin" << 0;
    QTest::newRow("interval no number") << "wave/interval" << QVariant("soon") << "intervalSpin" << 5;
    QTest::newRow("x window huge") << "wave/xWindow" << QVariant(1000000) << "xWindowSpin" << 500;
    QTest::newRow("port beyond 16 bits") << "netPort" << QVariant(70000) << "netPortSpin" << 65535;
    QTest::newRow("port no number") << "netPort" << QVariant("http") << "netPortSpin" << 2000;
    QTest::newRow("address negative") << "addr" << QVariant(-3) << "addrSpin" << 1;
    // No widget is looked up for this key, so only the status bar shows the correction.
    QTest::newRow("journal port zero") << "journal/port" << QVariant(0) << "" << 1;
}

// A store edited by hand: every absurd number is used corrected, and the status bar
// names what was corrected.
void TestSettings::absurdValuesCorrected()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, widget);
    QFETCH(int, shown);
    settings()->setValue(key, stored);
    settings()->sync();

    MainWindow w;
    if (!widget.isEmpty()) {
        auto* spin = w.findChild<QSpinBox*>(widget);
        QVERIFY(spin);
        QCOMPARE(spin->value(), shown);
    }
    // Key and corrected value are put together first and then placed in the translated sentence:
    // 70000 stored for the port gives "netPort = 65535" in the note.
    const QString note = translate("设置里有超出范围的数值, 已修正: %1").arg(QStringLiteral("%1 = %2").arg(key).arg(shown));
    // Polled, as the message need not be there the moment the constructor returns.
    QTRY_COMPARE(w.statusBar()->currentMessage(), note);
}

// Each value differs from what an empty store gives. A combo box set to the item it already shows
// sends no change signal, and nothing would be saved.
void TestSettings::selectorsSaveAtOnce_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("model") << "modelCombo" << "model" << "5340A";
    QTest::newRow("baud") << "baudCombo" << "baud" << "2400";
    QTest::newRow("linkMode") << "linkModeCombo" << "linkMode" << "net";
}

void TestSettings::selectorsSaveAtOnce()
{
    QFETCH(QString, widget);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    MainWindow w;
    auto* combo = w.findChild<QComboBox*>(widget);
    // "net" is what the store holds, not an item text, so this row selects by index.
    if (key == QLatin1String("linkMode"))
        combo->setCurrentIndex(1);
    else
        combo->setCurrentText(expected);
    // The window is still open here, so the value cannot have been written by closing it.
    settings()->sync();
    QCOMPARE(settings()->value(key).toString(), expected);
}

// Host and port edits stay in their widgets until something else saves. The change of address then
// writes all fields together, including the link mode, which was not touched.
void TestSettings::addressEditsSaveButHostEditsWait()
{
    MainWindow w;
    child<QLineEdit>(w, "ipEdit")->setText(QStringLiteral("10.1.2.3"));
    child<QSpinBox>(w, "netPortSpin")->setValue(4000);
    settings()->sync();
    QVERIFY(!settings()->contains("netHost"));
    QVERIFY(!settings()->contains("netPort"));

    child<QSpinBox>(w, "addrSpin")->setValue(42);
    settings()->sync();
    QCOMPARE(settings()->value("addr").toInt(), 42);
    QCOMPARE(settings()->value("netHost").toString(), QStringLiteral("10.1.2.3"));
    QCOMPARE(settings()->value("netPort").toInt(), 4000);
    QCOMPARE(settings()->value("linkMode").toString(), QStringLiteral("serial"));
}

void TestSettings::refreshSavesFirstPort()
{
    MainWindow w;
    auto* port = child<QComboBox>(w, "portCombo");
    child<QPushButton>(w, "refreshBtn")->click();
    settings()->sync();
    // Only the device name before the first space is stored: "COM1 - USB" would be saved as
    // "COM1".
    QCOMPARE(settings()->value("port").toString(), port->itemText(0).section(QLatin1Char(' '), 0, 0));
}

// The index is the position in modelNames(): 0 is "5120A/5128A", 1 is "5340A", 2 is "5560".
void TestSettings::modelMatch_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("exact") << "5340A" << 1;
    QTest::newRow("part of an item") << "5120A" << 0;
    QTest::newRow("item inside stored") << "model 5560 v2" << 2;
    QTest::newRow("no match") << "9999" << -1;
    QTest::newRow("case matters") << "5340a" << -1;
    // Every string contains the empty one, so a bare containment test would return 0 here; an
    // empty stored name has to count as no match.
    QTest::newRow("empty") << "" << -1;
}

void TestSettings::modelMatch()
{
    QFETCH(QString, stored);
    QFETCH(int, index);
    QCOMPARE(matchModelItem(modelNames(), stored), index);
}

// The stored name is compared with the beginning of the items. "COM1" begins items 0, 1 and 2, and
// the lowest index wins; "COM10" begins only item 1. The empty name begins every item and must
// still give -1.
void TestSettings::portMatch_data()
{
    const QStringList items = {"COM1 - 通信端口", "COM10 - USB Serial", "COM1 - second", "ttyUSB0 - "};
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("prefix of several: first in list order") << items << "COM1" << 0;
    QTest::newRow("longer name") << items << "COM10" << 1;
    QTest::newRow("unix name") << items << "ttyUSB0" << 3;
    QTest::newRow("none") << items << "COM3" << -1;
    QTest::newRow("case matters") << items << "com1" << -1;
    QTest::newRow("empty") << items << "" << -1;
}

void TestSettings::portMatch()
{
    QFETCH(QStringList, items);
    QFETCH(QString, stored);
    QFETCH(int, index);
    QCOMPARE(matchPortItem(items, stored), index);
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
