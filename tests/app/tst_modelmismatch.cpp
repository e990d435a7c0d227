// A meter that answers as another model: nothing is polled until the operator chooses the
// register map, and each answer does what it says.

#include "tst_singlemeter_support.h"

#include <QComboBox>

using namespace SingleMeter;

// The simulator is a 5340A while the window connects as a 5560; each row gives one answer to the
// question and what must follow from it.
class TstModelMismatch : public QObject
{
    Q_OBJECT

private slots:
    void askedBeforeAnyPoll_data();
    void askedBeforeAnyPoll();
};

void TstModelMismatch::askedBeforeAnyPoll_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("model");    // selected afterwards
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("pollStart");   // the first realtime block polled, hex
    // The first realtime block tells the maps apart: polling starts at 1000 hex with the 5560's
    // map and at 0100 with the 5340A's.
    QTest::newRow("keep the selected map") << 0 << "5560" << true << "1000";
    QTest::newRow("switch to the meter's model") << 1 << "5340A" << true << "0100";
    QTest::newRow("disconnect") << 2 << "5560" << false << QString();
    // Closing the box answers -1 and counts as a disconnect, so nothing is polled without a
    // choice.
    QTest::newRow("box closed") << -1 << "5560" << false << QString();
}

void TstModelMismatch::askedBeforeAnyPoll()
{
    QFETCH(int, answer);
    QFETCH(QString, model);
    QFETCH(bool, connected);
    QFETCH(QString, pollStart);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A"}));
    Window w;
    QList<UserPrompt::Prompt> asked;
    int pollsWhenAsked = -1;
    const QString poll = QStringLiteral("[发] 01 03 ");
    UserPrompt::setPromptHandler([&](QWidget*, const UserPrompt::Prompt& p) {
        asked << p;
        // Counted at the moment of the question, because the answer can set polling going.
        pollsWhenAsked = w.tcpLog->logsStartingWith(poll);
        return answer;
    });
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, kSequenceTimeoutMs);
    const UserPrompt::Prompt& p = asked.first();
    QCOMPARE(p.buttons.size(), 3);
    QCOMPARE(p.buttons[0].text, QStringLiteral("继续使用 5560 的寄存器表"));
    QCOMPARE(p.buttons[1].text, QStringLiteral("切换到 5340A"));
    QCOMPARE(p.buttons[2].text, QStringLiteral("断开"));
    QCOMPARE(p.defaultButton, 2);
    // Until then only the page initialisation's reads went out: the device information.
    QCOMPARE(pollsWhenAsked, 1);
    QCOMPARE(w.child<QComboBox>("modelCombo")->currentText(), model);
    if (!connected) {
        QTRY_VERIFY_WITH_TIMEOUT(!w.link()->isOpen(), kSequenceTimeoutMs);
        // Still the one read made before the question, so the disconnect let no further one out.
        QCOMPARE(w.tcpLog->logsStartingWith(poll), 1);
        return;
    }
    // The log writes the bytes apart: "0100" becomes "[发] 01 03 01 00", that is address 01 and
    // function 03 followed by the start register.
    const QString firstPoll = poll + pollStart.left(2) + QLatin1Char(' ') + pollStart.mid(2);
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logsStartingWith(firstPoll) > 0, kSequenceTimeoutMs);
    QVERIFY(w.link()->isOpen());
    // Session and selector have to agree on the map.
    QCOMPARE(w.window->session()->profile()->name(), model);
}

QTEST_MAIN(TstModelMismatch)
#include "tst_modelmismatch.moc"
