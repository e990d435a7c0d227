/*
 * Drives the device setup dialog by object name: it types, clicks and then compares table cells,
 * prompts and the list handed back. Some tests build the dialog directly; others go through the
 * page, where a dialog handler plays the user and its return value stands for OK or Cancel.
 * Prompts are caught by a handler that records them in a list, so a test can count them and read
 * their text. The settings store is shared by all tests, so it is emptied before each test
 * function and each data row. Tests that need stored values write them first and build the page
 * afterwards.
 */
#include "catalog.h"
#include "devicesettings.h"
#include "devicesetupdialog.h"
#include "meterdevice.h"
#include "multimeterpanel.h"
#include "userprompt.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

// The device setup dialog alone, and through the page's "设备设置" with the store read
// back by a fresh page, as after a restart.
class TstDeviceSetupDialog : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init() and cleanup() around each test function, and around each row of a
    // data-driven one, so prompt counts and stored settings start from nothing in each row.
    void init();
    void cleanup();
    void addSerial_data();
    void addSerial();
    void presetAndDelete();
    void tcpReadBack();
    void typedCellsSurviveAddDeleteAndPreset();
    void acceptedListSurvivesRestart();
    void emptySerialListIsRefused();
    void defaultsWithoutSettings();
    void olderAddressList();
    void listIsLimited();

private:
    QList<UserPrompt::Prompt> m_prompts;
};

namespace {

// A cell without an item reads as an empty string, so the list has one entry per row and its
// indexes stay equal to the row numbers.
QStringList column(QTableWidget* t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}

// The casts wrap silently: an address of 256 would become 0, which devices() drops. Callers here
// stay within 1 to 255.
DeviceEntry entry(int addr, const QString& name = QString(), const QString& host = QString(), int port = 2000)
{
    DeviceEntry e;
    e.addr = quint8(addr);
    e.name = name;
    e.host = host;
    e.port = quint16(port);
    return e;
}

} // namespace

void TstDeviceSetupDialog::init()
{
    // The two names must be the ones DeviceSettings uses, or values left by an earlier test would
    // decide what the page loads. Tests that read or write the store by hand repeat them.
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).clear();
    m_prompts.clear();
    // Recording instead of showing keeps the test from waiting on a message box. The handler
    // captures this, so cleanup() has to take it out again.
    UserPrompt::setPromptHandler([this](QWidget*, const UserPrompt::Prompt& p) {
        m_prompts << p;
        return 0;
    });
}

void TstDeviceSetupDialog::cleanup()
{
    UserPrompt::setPromptHandler({});
    // init() sets just the prompt handler, so a dialog handler left in place would answer a dialog
    // opened by the next test.
    UserPrompt::setDialogHandler({});
}

// Each row starts from a table holding address 3 alone. New addresses are appended in ascending
// order within a range and ones already present are skipped: "1-3, 2, 10" adds 1 and 2, skips 3
// and the second 2, then adds 10. The edit is emptied after input that was taken, and keeps its
// text after a refusal so it can be corrected. Blank input is neither cleared nor warned about.
void TstDeviceSetupDialog::addSerial_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");   // the table's address column afterwards
    QTest::addColumn<QString>("editAfter");
    QTest::addColumn<bool>("warned");
    QTest::newRow("single") << "5" << QStringList{"3", "5"} << "" << false;
    QTest::newRow("range") << "1-4" << QStringList{"3", "1", "2", "4"} << "" << false;
    QTest::newRow("reversed") << "4-1" << QStringList{"3", "1", "2", "4"} << "" << false;
    QTest::newRow("present already") << "3" << QStringList{"3"} << "" << false;
    QTest::newRow("list") << "1-3, 2, 10" << QStringList{"3", "1", "2", "10"} << "" << false;
    QTest::newRow("range from 0") << "0-3" << QStringList{"3"} << "0-3" << true;
    QTest::newRow("above 255") << "300" << QStringList{"3"} << "300" << true;
    QTest::newRow("letters") << "a-3" << QStringList{"3"} << "a-3" << true;
    QTest::newRow("one bad part refuses all") << "5, 7x" << QStringList{"3"} << "5, 7x" << true;
    QTest::newRow("blank") << "   " << QStringList{"3"} << "   " << false;
}

void TstDeviceSetupDialog::addSerial()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QFETCH(QString, editAfter);
    QFETCH(bool, warned);
    DeviceSetupDialog d({entry(3, "进线")}, 9600, 5, false);
    auto* edit = d.findChild<QLineEdit*>("devAddEdit");
    edit->setText(text);
    // Return in the edit must do what the add button does; the tests further down click the button
    // instead.
    QTest::keyClick(edit, Qt::Key_Return);
    auto* table = d.findChild<QTableWidget*>("devTable");
    QCOMPARE(column(table, 1), addresses);
    QCOMPARE(edit->text(), editAfter);
    QCOMPARE(m_prompts.size(), warned ? 1 : 0);
    // The warning must name the part that was refused. The section after the last comma picks it
    // out: "5, 7x" gives "7x", and "300" without a comma gives itself.
    if (warned)
        QVERIFY(m_prompts.at(0).text.contains(text.section(',', -1).trimmed()));
    // New rows are unnamed and shown numbered by row.
    QCOMPARE(column(table, 0).value(0), QStringLiteral("进线"));
    // The default name counts rows, not addresses: adding 5 to the list gives "表2", since it lands
    // in the second row.
    if (table->rowCount() > 1)
        QCOMPARE(column(table, 0).value(1), QStringLiteral("表2"));
}

void TstDeviceSetupDialog::presetAndDelete()
{
    QVector<DeviceEntry> ten;
    for (int a = 1; a <= 10; ++a)
        ten << entry(a + 20, QStringLiteral("N%1").arg(a));
    // Addresses 21 to 30 share nothing with the preset's 1 to 4, so no old name can carry over and
    // the rows must show default names.
    DeviceSetupDialog d(ten, 19200, 0, false);
    QCOMPARE(d.findChild<QComboBox*>("devBaudCombo")->currentText(), QStringLiteral("19200"));
    QCOMPARE(d.findChild<QSpinBox*>("devIntervalSpin")->value(), 0);
    d.findChild<QPushButton*>("devPreset4")->click();
    auto* table = d.findChild<QTableWidget*>("devTable");
    QCOMPARE(column(table, 1), (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(column(table, 0), (QStringList{"表1", "表2", "表3", "表4"}));
    // Deleting the last row moves the selection up to the new last row, here from 3 to 2. Deleting
    // the first keeps it at 0, on the row that moved up. Either way a row stays selected and
    // Delete can be pressed again.
    table->setCurrentCell(3, 0);
    d.findChild<QPushButton*>("devDeleteBtn")->click();
    QCOMPARE(column(table, 1), (QStringList{"1", "2", "3"}));
    QCOMPARE(table->currentRow(), 2);
    table->setCurrentCell(0, 0);
    d.findChild<QPushButton*>("devDeleteBtn")->click();
    QCOMPARE(column(table, 1), (QStringList{"2", "3"}));
    QCOMPARE(table->currentRow(), 0);
}

void TstDeviceSetupDialog::tcpReadBack()
{
    DeviceSetupDialog d({entry(1, "A", "127.0.0.1", 2001), entry(2, "B", "127.0.0.2", 2002), entry(3, "C", "", 2003)},
                        9600, 5, true);
    // The last constructor argument chooses network mode. The table then has four columns, with
    // the port in column 2 and the address in column 3; in serial mode the address is in column 1.
    QCOMPARE(d.windowTitle(), QStringLiteral("网口设备配置"));
    auto* table = d.findChild<QTableWidget*>("devTable");
    QCOMPARE(table->columnCount(), 4);
    table->item(0, 2)->setText("70000");   // out of range: 2000
    table->item(1, 3)->setText("0");       // no valid address: dropped
    table->item(0, 0)->setText("  Feeder  ");
    auto* edit = d.findChild<QLineEdit*>("devAddEdit");
    // The spaces around the host must be gone when it is read back. The new row gets port 2000 and
    // address 1 without either being typed.
    edit->setText(" 127.0.0.9 ");
    d.findChild<QPushButton*>("primaryBtn")->click();
    // The add kept what was typed, as typed.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("70000"));
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("0"));
    // Cells are checked when the list is read, not while they are typed. Names are trimmed, and a
    // port outside the range falls back to 2000; a bare cast of 70000 to 16 bits would give 4464
    // instead.
    const QVector<DeviceEntry> back = d.devices();
    QCOMPARE(back.size(), 2);   // B has address 0, C has no host
    QCOMPARE(back.at(0).name, QStringLiteral("Feeder"));
    QCOMPARE(back.at(0).port, quint16(2000));
    QCOMPARE(back.at(1).host, QStringLiteral("127.0.0.9"));
    QCOMPARE(back.at(1).port, quint16(2000));
    QCOMPARE(int(back.at(1).addr), 1);
}

void TstDeviceSetupDialog::typedCellsSurviveAddDeleteAndPreset()
{
    DeviceSetupDialog d({entry(1, "A"), entry(2), entry(3, "C")}, 9600, 5, false);
    auto* table = d.findChild<QTableWidget*>("devTable");
    // The second entry has no name, so the table fills in one from its row number.
    QCOMPARE(column(table, 0), (QStringList{"A", "表2", "C"}));
    table->item(1, 0)->setText(QStringLiteral("二号柜"));
    table->item(2, 1)->setText(QStringLiteral("4"));
    table->item(0, 0)->setText(QStringLiteral("进线"));
    auto* edit = d.findChild<QLineEdit*>("devAddEdit");
    edit->setText(QStringLiteral("3"));
    // Adding must work from the cells as they stand now. If it used the entries passed to the
    // constructor, address 3 would still count as taken and the three typed cells would be lost.
    d.findChild<QPushButton*>("primaryBtn")->click();
    // Address 3 is free again (the third row now says 4): it is added.
    QCOMPARE(column(table, 0), (QStringList{"进线", "二号柜", "C", "表4"}));
    QCOMPARE(column(table, 1), (QStringList{"1", "2", "4", "3"}));
    table->item(3, 0)->setText(QStringLiteral("新表"));
    table->setCurrentCell(0, 0);
    d.findChild<QPushButton*>("devDeleteBtn")->click();
    QCOMPARE(column(table, 0), (QStringList{"二号柜", "C", "新表"}));
    QCOMPARE(column(table, 1), (QStringList{"2", "4", "3"}));
    // A preset keeps what was typed for the addresses it keeps.
    d.findChild<QPushButton*>("devPreset4")->click();
    // Names follow the address, not the row. Before the preset the order was 2, 4, 3; afterwards
    // address 3 has "新表" in the third row and address 4 has "C" in the fourth. Address 1 was
    // deleted earlier, so it comes back with a default name.
    QCOMPARE(column(table, 1), (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(column(table, 0), (QStringList{"表1", "二号柜", "新表", "C"}));
    const QVector<DeviceEntry> back = d.devices();
    QCOMPARE(back.size(), 4);
    QCOMPARE(back.at(1).name, QStringLiteral("二号柜"));
    QCOMPARE(int(back.at(3).addr), 4);
}

void TstDeviceSetupDialog::acceptedListSurvivesRestart()
{
    DeviceSettings::savePageChoices({"5560", QString(), false});
    {
        MultiMeterPanel page;
        UserPrompt::setDialogHandler([](QDialog* dialog) {
            dialog->findChild<QComboBox*>("devBaudCombo")->setCurrentText("38400");
            dialog->findChild<QSpinBox*>("devIntervalSpin")->setValue(0);
            dialog->findChild<QPushButton*>("devPreset2")->click();
            auto* edit = dialog->findChild<QLineEdit*>("devAddEdit");
            edit->setText("7-6");
            QTest::keyClick(edit, Qt::Key_Return);
            // Has to come after the preset and the add, which leave addresses 1, 2, 6 and 7; row 1
            // is then address 2. The spaces must not reach the store.
            dialog->findChild<QTableWidget*>("devTable")->item(1, 0)->setText(" 出线 ");
            return int(QDialog::Accepted);
        });
        page.onDeviceSetup();
    }
    // Read through QSettings directly, after the page is gone, so the check covers the keys and
    // format on disk and not just what DeviceSettings reads back.
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    QCOMPARE(s.value("multBaud").toInt(), 38400);
    QCOMPARE(s.value("multInterval").toInt(), 0);
    QCOMPARE(s.beginReadArray("multDevices"), 4);
    QStringList stored;
    for (int i = 0; i < 4; ++i) {
        s.setArrayIndex(i);
        stored << QStringLiteral("%1/%2/%3/%4").arg(s.value("name").toString(), s.value("addr").toString(),
                                                    s.value("host").toString(), s.value("port").toString());
    }
    s.endArray();
    // Each string is name/address/host/port. Rows that were never named are stored with the name
    // they showed, so address 6 in the third row is "表3". Serial meters have an empty host and
    // still carry port 2000.
    QCOMPARE(stored, (QStringList{"表1/1//2000", "出线/2//2000", "表3/6//2000", "表4/7//2000"}));

    // A new page, as after a restart, holds the same list; cancelling changes nothing.
    MultiMeterPanel again;
    QCOMPARE(again.configuredMeters().size(), 4);
    QCOMPARE(again.configuredMeters().at(1).name, QStringLiteral("出线"));
    QCOMPARE(int(again.configuredMeters().at(3).addr), 7);
    UserPrompt::setDialogHandler([](QDialog* dialog) {
        // The list in the dialog really changes before the cancel, so a page that took the
        // dialog's edits directly would end up with eight meters.
        dialog->findChild<QPushButton*>("devPreset8")->click();
        return int(QDialog::Rejected);
    });
    again.onDeviceSetup();
    QCOMPARE(again.configuredMeters().size(), 4);
}

void TstDeviceSetupDialog::emptySerialListIsRefused()
{
    MultiMeterPanel page;
    const QVector<MeterDevice> before = page.configuredMeters();
    UserPrompt::setDialogHandler([](QDialog* dialog) {
        dialog->findChild<QSpinBox*>("devIntervalSpin")->setValue(9);
        // Empties the table without the delete button, to reach the check made on accepting.
        dialog->findChild<QTableWidget*>("devTable")->setRowCount(0);
        return int(QDialog::Accepted);
    });
    page.onDeviceSetup();
    QCOMPARE(m_prompts.size(), 1);
    QCOMPARE(m_prompts.at(0).text, QStringLiteral("地址列表不能为空"));
    QCOMPARE(page.configuredMeters().size(), before.size());
    // The refusal covers the address list alone: the meters stay as they were, while the interval
    // from the same dialog is stored.
    QCOMPARE(DeviceSettings::interval(), 9);
}

void TstDeviceSetupDialog::defaultsWithoutSettings()
{
    MultiMeterPanel page;
    // With an empty store the page still has one meter to work with.
    QCOMPARE(page.configuredMeters().size(), 1);
    QCOMPARE(int(page.configuredMeters().at(0).addr), 1);
    QCOMPARE(page.configuredMeters().at(0).name, QStringLiteral("表1"));
    QCOMPARE(page.configuredMeters().at(0).port, quint16(2000));
}

void TstDeviceSetupDialog::olderAddressList()
{
    // Just the address string is stored, with no "multDevices" array, so the page has to build its
    // list from it. The written order is kept, names count positions, and "x" is skipped without
    // losing the others; in the dialog one bad part refuses the whole input.
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).setValue("multAddrs", "4, 2-3, x");
    MultiMeterPanel page;
    QStringList got;
    for (const MeterDevice& m : page.configuredMeters())
        got << QStringLiteral("%1/%2").arg(m.name).arg(m.addr);
    QCOMPARE(got, (QStringList{"表1/4", "表2/2", "表3/3"}));
}

void TstDeviceSetupDialog::listIsLimited()
{
    // A store that holds far more meters than a page can poll, and an absurd interval.
    QVector<MeterDevice> many(1000);
    // Runs through 1 to 255 and starts over, so no entry has the invalid address 0.
    for (int i = 0; i < many.size(); ++i)
        many[i].addr = quint8(1 + i % 255);
    DeviceSettings::saveDevices(many);
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).setValue("multInterval", 3000000);
    QCOMPARE(DeviceSettings::interval(), 3600);
    {
        MultiMeterPanel page;
        QCOMPARE(page.configuredMeters().size(), 256);
        // QTRY_COMPARE runs the event loop while it waits, so the prompt may come during
        // construction or shortly after it.
        QTRY_COMPARE(m_prompts.size(), 1);
        QCOMPARE(m_prompts.at(0).text, QStringLiteral("设备列表共 1000 台, 超过上限 256 台, 只载入了前 256 台"));
    }
    // The dialog refuses to grow past the limit, and says so.
    QVector<DeviceEntry> full;
    for (int i = 0; i < 255; ++i)
        full << entry(1 + i);
    // One below the limit, in network mode. A serial list skips addresses already present and
    // refuses those above 255, so adding to this one could not reach 256.
    DeviceSetupDialog d(full, 9600, 5, true);
    auto* edit = d.findChild<QLineEdit*>("devAddEdit");
    edit->setText("127.0.0.1");
    d.findChild<QPushButton*>("primaryBtn")->click();
    // Counts entries(), since devices() leaves out rows without a host and these 255 have none.
    QCOMPARE(d.entries().size(), 256);
    edit->setText("127.0.0.2");
    d.findChild<QPushButton*>("primaryBtn")->click();
    QCOMPARE(d.entries().size(), 256);
    QCOMPARE(m_prompts.last().text, QStringLiteral("最多 256 台设备"));
}

// Widgets need a QApplication, which QTEST_MAIN creates. The .moc include after it is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstDeviceSetupDialog)
#include "tst_devicesetupdialog.moc"
