/*
 * Starts a fresh simulator for each data row, connects a window to it over TCP and edits the
 * parameter table as an operator would. An edit is then followed through the window's edited marks
 * and cells, the simulator's request log, and the registers read back by readRegisters. The tests
 * wait for the start-up read to finish and the link to go idle before they touch the table, so the
 * start-up cannot mix with their own edits. Table rows are looked up by register address in the
 * model's profile, which keeps the cases free of row numbers.
 */
#include "tst_paramtools_support.h"

#include <QAbstractItemView>

using namespace ParamTools;

// Against the simulator: the range warning, the drop-down of choices and "写入已修改".
class TstParamTools : public QObject
{
    Q_OBJECT
private slots:
    void outOfRangeAsksFirst_data();
    void outOfRangeAsksFirst();
    void choicePickedIsWrittenAsNumber_data();
    void choicePickedIsWrittenAsNumber();
    void writeChangedWritesEditedRows_data();
    void writeChangedWritesEditedRows();
};

void TstParamTools::outOfRangeAsksFirst_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("address");
    // Kept as text because it is typed, searched for in the prompt and compared with the cell
    // afterwards. It must therefore be spelled as the table shows it: "0", not "0.0".
    QTest::addColumn<QString>("outside");
    QTest::addColumn<QString>("range");
    QTest::newRow("5120A/5128A ratio 0") << "5120A/5128A" << 0x0042 << "0" << "0.001~9999";
    QTest::newRow("5340A interval 9") << "5340A" << 0x004C << "9" << "0(0.1s)~5(5s)";
    QTest::newRow("5560 interval 99") << "5560" << 0x0042 << "99" << "2(0.1s)~9(20s)";
}

// Writes the same out-of-range value twice, first refusing the prompt and then accepting it. The
// second click types nothing, so it depends on the refusal having left the edit in the cell.
void TstParamTools::outOfRangeAsksFirst()
{
    QFETCH(QString, model);
    QFETCH(int, address);
    QFETCH(QString, outside);
    QFETCH(QString, range);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    Window w;
    Answers answers(w);
    w.connectTcp(model, sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QVERIFY(w.waitForIdle());
    const QVector<RegisterDef> regs = createProfile(model)->paramRegisters();
    const int row = rowOf(regs, quint16(address));
    // The baseline for the later "after != before" check. A case is useful only if its value
    // differs from what the simulator starts with.
    const RegisterVector before = readRegisters(sim.port(), quint16(address), 2);

    answers.answer = 1;   // "不写入"
    typeInto(w, row, outside);
    paramButton(w, "写入本行")->click();
    QCOMPARE(w.prompts.size(), 1);
    // Taking the prompt out empties the list, so the size of 1 expected after the second click
    // counts that click's prompt alone.
    const UserPrompt::Prompt asked = w.prompts.takeFirst();
    QCOMPARE(asked.title, QStringLiteral("超出取值范围"));
    QVERIFY2(asked.text.contains(outside) && asked.text.contains(range), qPrintable(asked.text));
    QCOMPARE(asked.buttons.size(), 2);
    // An index into the buttons: 1 is the refusing one, the same index that was just answered, so
    // the default is not to write.
    QCOMPARE(asked.defaultButton, 1);
    QCOMPARE(asked.buttons[1].role, QMessageBox::NoRole);
    QVERIFY(w.params()->isEdited(quint16(address)));

    // "Yes" writes. The link sends in order, so had "no" sent anything, the meter would
    // have seen two writes by the time this one is answered.
    answers.answer = 0;
    paramButton(w, "写入本行")->click();
    QCOMPARE(w.prompts.size(), 1);
    // The address is padded to four hex digits: 0x42 gives "参数 0x0042 写入成功".
    QVERIFY(w.waitForStatus(QStringLiteral("参数 0x%1 写入成功").arg(address, 4, 16, QLatin1Char('0'))));
    QCOMPARE(countStartingWith(sim.requests(), writeLine(address, 2)), 1);
    const RegisterVector after = readRegisters(sim.port(), quint16(address), 2);
    QVERIFY(after != before);
    if (regs[row].type == QLatin1String("float"))
        QCOMPARE(double(registerFloat(after, 0)), outside.toDouble());
    else
        QCOMPARE(QString::number(registerUInt32(after, 0)), outside);
    // Polled, so the check also holds if the cell is refreshed only after the success message.
    QTRY_COMPARE_WITH_TIMEOUT(cell(w, row), outside, kSequenceTimeoutMs);
    QVERIFY(!w.params()->isEdited(quint16(address)));
}

void TstParamTools::choicePickedIsWrittenAsNumber_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("address");
    // The position in the list, whereas "number" is the value the meter must receive.
    QTest::addColumn<int>("pick");
    QTest::addColumn<QString>("itemText");
    QTest::addColumn<int>("items");
    QTest::addColumn<quint32>("number");
    QTest::newRow("5120A/5128A update interval") << "5120A/5128A" << 0x004C << 3 << "3 (0.5s)" << 7 << 3u;
    QTest::newRow("5340A measuring mode") << "5340A" << 0x006C << 2 << "2 (DC)" << 4 << 2u;
    QTest::newRow("5560 wiring") << "5560" << 0x0228 << 3 << "3 (1P3W)" << 4 << 3u;
    // The one case where position and value differ: index 0 stands for 1. Code that wrote the
    // index instead of the number would pass the other three rows and fail here.
    QTest::newRow("5560 line filter, 1 listed first") << "5560" << 0x0224 << 0 << "1 (开)" << 2 << 1u;
}

void TstParamTools::choicePickedIsWrittenAsNumber()
{
    QFETCH(QString, model);
    QFETCH(int, address);
    QFETCH(int, pick);
    QFETCH(QString, itemText);
    QFETCH(int, items);
    QFETCH(quint32, number);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    Window w;
    w.connectTcp(model, sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QVERIFY(w.waitForIdle());
    const int row = rowOf(createProfile(model)->paramRegisters(), quint16(address));
    QTableWidget* table = w.paramTable();
    table->setCurrentCell(row, 1);
    // Opens the cell's editor, which becomes a descendant of the table and can be found by its
    // object name.
    table->editItem(table->item(row, 1));
    auto* combo = table->findChild<QComboBox*>(QStringLiteral("choiceEditor"));
    QVERIFY(combo);
    QVERIFY(combo->isEditable());
    QCOMPARE(combo->count(), items);
    QCOMPARE(combo->itemText(pick), itemText);
    combo->setCurrentIndex(pick);
    // setCurrentIndex does not emit activated, which Qt reserves for a user's choice, so the test
    // emits it to act out the pick.
    emit combo->activated(pick);
    // A closed editor is deleted later from the event loop, so its disappearance has to be waited
    // for.
    QTRY_VERIFY(!table->findChild<QComboBox*>(QStringLiteral("choiceEditor")));
    // The cell keeps the bare number, "3" rather than "3 (0.5s)".
    QCOMPARE(cell(w, row), QString::number(number));
    QVERIFY(w.params()->isEdited(quint16(address)));

    paramButton(w, "写入本行")->click();
    QVERIFY(w.waitForStatus(QStringLiteral("参数 0x%1 写入成功").arg(address, 4, 16, QLatin1Char('0'))));
    QCOMPARE(registerUInt32(readRegisters(sim.port(), quint16(address), 2), 0), number);
}

void TstParamTools::writeChangedWritesEditedRows_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QList<int>>("addresses");   // in table order
    QTest::addColumn<QStringList>("values");
    // Serves both as the refused count in the summary and as the number of range prompts expected.
    QTest::addColumn<int>("refused");
    QTest::newRow("5120A/5128A") << "5120A/5128A" << QList<int>{0x0042, 0x0052, 0x00C8}
                                 << QStringList{"2.5", "2", "17"} << 0;
    QTest::newRow("5340A, one bitmap") << "5340A" << QList<int>{0x0046, 0x0069, 0x00D0}
                                    << QStringList{"0.25", "65533", "250"} << 0;
    // 0x0402 comes before 0x021C here, so a command that sorted by address would fail the order
    // check.
    QTest::newRow("5560, out of table address order") << "5560" << QList<int>{0x0080, 0x0402, 0x021C}
                                                      << QStringList{"30", "12.5", "4"} << 0;
    // The simulator refuses a switch value past "clear" with an exception reply.
    QTest::newRow("5560, one refused") << "5560" << QList<int>{0x0046, 0x020A, 0x0244}
                                       << QStringList{"1", "5", "250"} << 1;
}

void TstParamTools::writeChangedWritesEditedRows()
{
    QFETCH(QString, model);
    QFETCH(QList<int>, addresses);
    QFETCH(QStringList, values);
    QFETCH(int, refused);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    Window w;
    Answers answers(w);   // "仍然写入" for the out-of-range switch value
    w.connectTcp(model, sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QVERIFY(w.waitForIdle());
    const QVector<RegisterDef> regs = createProfile(model)->paramRegisters();
    // Typed in reverse: the command still writes in table order.
    for (int i = addresses.size() - 1; i >= 0; --i)
        typeInto(w, rowOf(regs, quint16(addresses[i])), values[i]);
    QCOMPARE(editedRows(w), 3);
    // Marks the end of the log before the command, so that only later requests are examined.
    const int before = sim.requests().size();

    w.child<QPushButton>("writeChangedBtn")->click();
    // With one refusal this expects 2 written, 1 refused, 0 failed and 0 unwritten.
    QVERIFY(w.waitForStatus(summary(3 - refused, refused, 0, 0)));
    QCOMPARE(w.prompts.size(), refused);

    QStringList writes;
    const QStringList served = sim.requests().mid(before);
    for (const QString& l : served) {
        // Drops the reads that come between the writes, leaving the writes in the order they were
        // served.
        if (l.startsWith(QStringLiteral("slave 1 fn 0x10")))
            writes << l;
    }
    QCOMPARE(writes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const RegisterDef& def = regs[rowOf(regs, quint16(addresses[i]))];
        QVERIFY2(writes[i].startsWith(writeLine(def.address, twoWordsOr1(def))), qPrintable(writes[i]));
        const bool isRefused = def.address == 0x020A;
        QCOMPARE(writes[i].endsWith(QStringLiteral("exception 03")), isRefused);
        if (isRefused) {
            // A refused value stays marked as edited. The meter never took it, so the read-back
            // checks below do not apply.
            QVERIFY(w.params()->isEdited(def.address));
            continue;
        }
        // Read back after the write, and shown.
        QVERIFY(!w.params()->isEdited(def.address));
        // The search starts at the write itself, so a read of the same register served earlier
        // does not count as the read-back.
        const int writeAt = served.indexOf(writes[i]);
        QVERIFY(countStartingWith(served.mid(writeAt), readLine(def.address, twoWordsOr1(def))) >= 1);
        const RegisterVector own = readRegisters(sim.port(), def.address, quint16(twoWordsOr1(def)));
        QString held;
        // Formats the registers the way the value was typed. The word 0xFFFD gives "65533" as a
        // bitmap but "-3" as a signed number, hence the separate bitmap case.
        if (def.type == QLatin1String("float"))
            held = QString::number(double(registerFloat(own, 0)));
        else if (def.type == QLatin1String("ulong"))
            held = QString::number(registerUInt32(own, 0));
        else if (def.range.startsWith(QStringLiteral("16位位图")))
            held = QString::number(registerWord(own, 0));   // flag bits, unsigned
        else
            held = QString::number(qint16(registerWord(own, 0)));
        QCOMPARE(held, values[i]);
        QCOMPARE(cell(w, rowOf(regs, def.address)), values[i]);
    }
}

QTEST_MAIN(TstParamTools)
#include "tst_paramtools.moc"
