/*
 * Checks the advice given after a failed connect: which kind of hint is chosen from the failure
 * text, the link type and the counts of replies and CRC failures, and what each kind says. The
 * choice and text tests run once for each row of their tables. The catalog and the language are
 * global to the process, so englishTexts() turns English off again before it ends.
 */
#include "catalog.h"
#include "connecthint.h"

#include <QtTest>

// A table column needs a type known to Qt's meta-type system; without this Kind could not be a
// column.
Q_DECLARE_METATYPE(ConnectHint::Kind)

class TestConnectHint : public QObject
{
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void texts_data();
    void texts();
    void englishTexts();
};

void TestConnectHint::choice_data()
{
    using K = ConnectHint::Kind;
    // Each row below streams its values in the order of these columns, and QtTest checks their
    // types at run time, so a new column needs a value in each row.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<int>("replies");
    QTest::addColumn<int>("crcFailures");
    QTest::addColumn<K>("kind");
    const QString timeout = QStringLiteral("响应超时");
    const QString badCrc = QStringLiteral("CRC 校验失败");
    QTest::newRow("serial silence") << timeout << false << 0 << 0 << K::NoAnswer;
    QTest::newRow("serial only garbled") << badCrc << false << 0 << 6 << K::Garbled;
    // The last transmission timed out, the ones before came back garbled.
    QTest::newRow("serial garbled then silent") << timeout << false << 0 << 2 << K::Garbled;
    // Same reason and counts as the serial silence above; only the link type differs, and it alone
    // changes the kind.
    QTest::newRow("tcp silence") << timeout << true << 0 << 0 << K::TcpNoAnswer;
    QTest::newRow("tcp garbled") << badCrc << true << 0 << 3 << K::TcpGarbled;
    // A meter that answered the page write is there: no settings to blame.
    QTest::newRow("answered before") << timeout << false << 1 << 0 << K::None;
    // The counts equal those of serial silence, so the reason decides here: an exception code
    // comes from a meter that did answer.
    QTest::newRow("exception") << QStringLiteral("仪表返回异常码 0x2") << false << 0 << 0 << K::None;
    QTest::newRow("short reply") << QString() << false << 1 << 0 << K::None;
}

void TestConnectHint::choice()
{
    QFETCH(QString, reason);
    QFETCH(bool, tcp);
    QFETCH(int, replies);
    QFETCH(int, crcFailures);
    QFETCH(ConnectHint::Kind, kind);
    QCOMPARE(ConnectHint::choose(reason, tcp, replies, crcFailures), kind);
}

void TestConnectHint::texts_data()
{
    using K = ConnectHint::Kind;
    QTest::addColumn<K>("kind");
    // Words the text must contain, not its full wording, so the rest of a sentence can change
    // without touching the table.
    QTest::addColumn<QStringList>("mentions");
    QTest::addColumn<bool>("scan");
    QTest::newRow("no answer") << K::NoAnswer
                               << QStringList{QStringLiteral("从机地址"), QStringLiteral("波特率"),
                                              QStringLiteral("接线"), QStringLiteral("通讯菜单"),
                                              QStringLiteral("扫描")}
                               << true;
    QTest::newRow("garbled") << K::Garbled << QStringList{QStringLiteral("波特率"), QStringLiteral("线路")} << true;
    QTest::newRow("tcp no answer") << K::TcpNoAnswer
                                   << QStringList{QStringLiteral("Modbus RTU over TCP"), QStringLiteral("MBAP")}
                                   << true;
    QTest::newRow("tcp garbled") << K::TcpGarbled
                                 << QStringList{QStringLiteral("Modbus RTU over TCP"), QStringLiteral("MBAP")}
                                 << false;
    // This kind has no row in choice_data(); its text and its missing scan offer are checked here.
    QTest::newRow("tcp refused") << K::TcpRefused << QStringList{QStringLiteral("Modbus RTU over TCP")} << false;
}

void TestConnectHint::texts()
{
    QFETCH(ConnectHint::Kind, kind);
    QFETCH(QStringList, mentions);
    QFETCH(bool, scan);
    const QString text = ConnectHint::text(kind);
    for (const QString& m : mentions)
        QVERIFY2(text.contains(m), qPrintable(m));
    QCOMPARE(ConnectHint::offersScan(kind), scan);
    QVERIFY(ConnectHint::text(ConnectHint::Kind::None).isEmpty());
}

void TestConnectHint::englishTexts()
{
    // The shipped catalog, read here from the source tree rather than through the loader.
    QFile file(QFINDTESTDATA("../../i18n/en.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The catalog goes in before the switch, so the English texts are there once English is on.
    setCatalog(parseCatalog(file.readAll()));
    setEnglish(true);
    // The range is the main block of Chinese characters. A text without a translation would still
    // contain some and so fail the check below.
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    for (auto kind : {ConnectHint::Kind::NoAnswer, ConnectHint::Kind::Garbled, ConnectHint::Kind::TcpNoAnswer,
                      ConnectHint::Kind::TcpGarbled, ConnectHint::Kind::TcpRefused}) {
        const QString text = ConnectHint::text(kind);
        QVERIFY2(!text.contains(chinese), qPrintable(text));
    }
    QVERIFY(ConnectHint::text(ConnectHint::Kind::TcpNoAnswer).contains(QStringLiteral("Modbus RTU over TCP")));
    setEnglish(false);
}

QTEST_GUILESS_MAIN(TestConnectHint)
#include "tst_connecthint.moc"
