/*
 * Feeds JSON text to the settings reader and compares what it loads with a flat text form of the
 * entries. Each data row holds the file, whether it must load, and the expected entries; one test
 * function runs once per row. Rows that load show which differences in writing are tolerated, the
 * others which ones refuse the whole file. A refused file must give an error text and leave the
 * caller's object as it was.
 */
#include "settingsfile.h"

#include <QtTest>

// Settings files as a person or another program may have written them: other key
// order, one line or CRLF line ends, a byte-order mark, other letter case in the
// address, blanks, keys left out or added. The file text is typed here, apart from the
// writer.
class TstSettingsFile : public QObject
{
    Q_OBJECT
private slots:
    void handWrittenFiles_data();
    void handWrittenFiles();
};

void TstSettingsFile::handWrittenFiles_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("entries");   // address|type|value per entry, ';' between; "~" = no value
    // The head ends in a comma and a blank, so the settings key can follow it directly.
    const QByteArray head = R"("format": "lantuo-meter-settings", "version": 1, "model": "5340A", )";
    auto file = [&head](const QByteArray& settings) { return "{" + head + "\"settings\": [" + settings + "]}"; };
    const QByteArray entry = R"({"address": "0x0042", "name": "电压倍率", "type": "float", "value": "1.5"})";
    QTest::newRow("as written") << file(entry) << true << "0x0042|float|1.5";
    // This row is typed in full, because the helper below the head fixes the order of the keys.
    QTest::newRow("keys in another order")
        << QByteArray(R"({"settings": [{"value": "1.5", "type": "float", "address": "0x0042"}], "model": "5340A",)"
                      R"( "version": 1, "format": "lantuo-meter-settings"})")
        << true << "0x0042|float|1.5";
    QTest::newRow("CRLF line ends and indentation")
        << QByteArray("{\r\n\t" + head + "\r\n\t\"settings\": [\r\n\t\t" + entry + "\r\n\t]\r\n}\r\n") << true
        << "0x0042|float|1.5";
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + file(entry) << true << "0x0042|float|1.5";
    QTest::newRow("upper-case hex") << file(R"({"address": "0X00AB", "type": "int", "value": "3"})") << true
                                    << "0x00ab|int|3";
    // The expected address is padded to four digits by the test's own formatting, so 0xab and
    // 0X00AB both read 0x00ab.
    QTest::newRow("lower-case hex, short") << file(R"({"address": "0xab", "type": "int", "value": "3"})") << true
                                           << "0x00ab|int|3";
    QTest::newRow("blanks around the address") << file(R"({"address": " 0x0042 ", "type": "float", "value": "2"})")
                                               << true << "0x0042|float|2";
    QTest::newRow("no name") << file(R"({"address": "0x0042", "type": "ulong", "value": "7"})") << true
                             << "0x0042|ulong|7";
    QTest::newRow("a key of its own") << file(R"({"address": "0x0042", "type": "float", "value": "2", "note": "x"})")
                                      << true << "0x0042|float|2";
    // A null value is accepted and gives an entry without a value; a missing value key, further
    // down, is refused.
    QTest::newRow("no value") << file(R"({"address": "0x0042", "type": "float", "value": null})") << true
                              << "0x0042|float|~";
    QTest::newRow("empty list") << file("") << true << "";
    // Hex digits may be in either case, but the type name must match exactly.
    QTest::newRow("type in other case") << file(R"({"address": "0x0042", "type": "Float", "value": "2"})") << false
                                        << "";
    QTest::newRow("value key left out") << file(R"({"address": "0x0042", "type": "float"})") << false << "";
    // 66 is 0x42 in decimal. Without the 0x prefix the text is refused, not read in one base or
    // the other.
    QTest::newRow("decimal address") << file(R"({"address": "66", "type": "float", "value": "2"})") << false << "";
    // 0x10000 is one more than 0xffff, the highest address that fits in 16 bits.
    QTest::newRow("address beyond a register")
        << file(R"({"address": "0x10000", "type": "float", "value": "2"})") << false << "";
    // The replacement needs the exact spacing used in the head. If that changes, nothing is
    // replaced, the file loads and this row fails.
    QTest::newRow("version as text") << QByteArray(file(entry)).replace("\"version\": 1", "\"version\": \"1\"")
                                     << false << "";
}

void TstSettingsFile::handWrittenFiles()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, loads);
    QFETCH(QString, entries);
    SettingsFile out;
    // A marker value: if it is still there after a refusal, the reader did not write to the model.
    out.model = QStringLiteral("untouched");
    QString error;
    QCOMPARE(SettingsFile::fromJson(json, &out, &error), loads);
    if (!loads) {
        QVERIFY(!error.isEmpty());
        QCOMPARE(out.model, QStringLiteral("untouched"));
        return;
    }
    QCOMPARE(out.model, QStringLiteral("5340A"));
    QStringList seen;
    // qAsConst keeps the range loop from detaching the shared list.
    for (const SettingsFile::Entry& e : qAsConst(out.settings))
        seen << QStringLiteral("0x%1|%2|%3")
                    .arg(e.address, 4, 16, QLatin1Char('0'))
                    .arg(e.type, e.hasValue ? e.value : QStringLiteral("~"));
    // An empty list joins to an empty string, which is what its row expects.
    QCOMPARE(seen.join(QLatin1Char(';')), entries);
}

QTEST_GUILESS_MAIN(TstSettingsFile)
#include "tst_settingsfile.moc"
