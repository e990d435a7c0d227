/*
 * Checks how the translation catalog is parsed, loaded and looked up, and then whether the shipped
 * catalog is consistent in itself. The catalog in use and the language mode are global state that
 * setCatalog, loadCatalog and setEnglish change and translate reads. init() therefore resets both
 * before each test and each data row, and a test must install or load its catalog before it
 * translates. The early slots use small catalogs written in place or in a temporary folder; those
 * whose names begin with \"shipped\" load the built-in one.
 */
#include "catalog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A path into the Qt resources of the executable. loadCatalog returns the path it used, so
// comparing with this shows whether the built-in catalog was taken.
const QString kBuiltIn = QStringLiteral(":/i18n/en.txt");

// A set, so order and repetition do not count: \"%2 of %1\" equals \"%1 的 %2\". A percent sign
// without a digit, as in \"(%)\", is no match.
QSet<QString> placeholders(const QString& text)
{
    QSet<QString> found;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%\\d+")).globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured());
    return found;
}

// Covers only the block of common ideographs. Brackets such as 「 and the letter Σ lie outside it
// and do not count, so English text may contain Σ.
bool hasChinese(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// The folder must already exist, since opening a file does not create it. The file is closed on
// return, so callers can load it at once.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestCatalog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();

    void parse_data();
    void parse();
    void malformedLinesSkipped_data();
    void malformedLinesSkipped();
    void lookup_data();
    void lookup();
    void chineseModeReturnsText();
    void externalCatalogReplacesBuiltIn();
    void unreadableExternalCatalogFallsBack();

    void shippedHeader();
    void shippedCounts();
    void shippedPlaceholdersMatch();
    void shippedEnglishHasNoChinese();
    void shippedOrdinalNames();
    void shippedQuotesNameWhatTheyQuote();
    void shippedEntries_data();
    void shippedEntries();
};

void TestCatalog::init()
{
    // Qt Test calls init() before every data row too, so no row can pass because of an entry left
    // by another.
    setCatalog(Catalog());
    setEnglish(true);
}

void TestCatalog::cleanupTestCase()
{
    setEnglish(false);
}

void TestCatalog::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("entry") << QByteArray("电压\tVoltage\n") << 1 << "电压" << "Voltage";
    QTest::newRow("last line without line feed") << QByteArray("电压\tVoltage") << 1 << "电压" << "Voltage";
    // An entry without English is not stored at all, so the lookup falls back to the text itself.
    QTest::newRow("nothing after the tab") << QByteArray("电压\t\n") << 0 << "电压" << "电压";
    // The empty entry must neither block the later line nor count as one.
    QTest::newRow("empty English, later line supplies it")
        << QByteArray("电压\t\n电压\tVoltage\n") << 1 << "电压" << "Voltage";
    QTest::newRow("no tab") << QByteArray("电压 Voltage\n") << 0 << "电压" << "电压";
    QTest::newRow("tab first") << QByteArray("\tVoltage\n") << 0 << "电压" << "电压";
    // The lookup includes the hash, to show that the line was not stored under that text either.
    QTest::newRow("comment") << QByteArray("#电压\tVoltage\n") << 0 << "#电压" << "#电压";
    QTest::newRow("hash later in the line is text")
        << QByteArray("电压#\tVoltage#\n") << 1 << "电压#" << "Voltage#";
    QTest::newRow("empty lines") << QByteArray("\n\r\n电压\tVoltage\n\n") << 1 << "电压" << "Voltage";
    QTest::newRow("carriage return removed") << QByteArray("电压\tVoltage\r\n") << 1 << "电压" << "Voltage";
    // Only the carriage return right before the line feed belongs to the line end; the one inside
    // the word is content.
    QTest::newRow("only the line end's carriage return")
        << QByteArray("电压\tVolt\rage\r\n") << 1 << "电压" << "Volt\rage";
    // Three lines give two entries, because the repeated key replaces its first value.
    QTest::newRow("later line wins") << QByteArray("电压\tVoltage\n电流\tCurrent\n电压\tTension\n") << 2
                                     << "电压" << "Tension";
    // The line is split at its first tab only.
    QTest::newRow("further tabs belong to the English")
        << QByteArray("电压\tVoltage\tV\t\n") << 1 << "电压" << "Voltage\tV\t";
    QTest::newRow("spaces are kept") << QByteArray(" 秒\t s\n") << 1 << " 秒" << " s";
    // In this source \"\\\\n\" is a backslash and an n in the file. The parser turns the pair into
    // a real line break on both sides of the tab, so program texts with line breaks find their
    // entry.
    QTest::newRow("backslash n is a line break")
        << QByteArray("通讯方式: %1\\n失败原因: %2\tMode: %1\\nReason: %2\n") << 1
        << "通讯方式: %1\n失败原因: %2" << "Mode: %1\nReason: %2";
    // The key now holds a real line break, so a text with the two separate characters finds
    // nothing and comes back unchanged.
    QTest::newRow("backslash n text does not match the two characters")
        << QByteArray("甲\\n乙\tA\\nB\n") << 1 << "甲\\n乙" << "甲\\n乙";
}

void TestCatalog::malformedLinesSkipped_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("firstLine");
    QTest::addColumn<QStringList>("kept");   // Chinese texts that still have entries

    QTest::newRow("placeholder missing") << QByteArray("电压\tVoltage\n已连接 %1\tConnected\n") << 1 << 2
                                         << QStringList{"电压"};
    QTest::newRow("placeholder extra") << QByteArray("已连接 %1\tConnected %1 %2\n") << 1 << 1 << QStringList();
    QTest::newRow("placeholder renumbered") << QByteArray("# c\n\n%1 到 %2\t%1 to %3\n电流\tCurrent\n") << 1 << 3
                                            << QStringList{"电流"};
    QTest::newRow("placeholders reordered are fine") << QByteArray("%1 的 %2\t%2 of %1\n") << 0 << 0
                                                     << QStringList{"%1 的 %2"};
    QTest::newRow("a percent sign is no placeholder") << QByteArray("含有率 (%)\tContent (%)\n") << 0 << 0
                                                      << QStringList{"含有率 (%)"};
    // The length is given because the constructor would otherwise stop at the NUL. The 30 bytes
    // reach to the end of \"Current\".
    QTest::newRow("NUL byte") << QByteArray("电压\tVolt\0age\n电流\tCurrent\n", 30) << 1 << 1
                              << QStringList{"电流"};
    // Two lines are skipped for different reasons: the first for its bytes, the third for a
    // placeholder that the Chinese lacks. The number kept is that of the first.
    QTest::newRow("bytes that are no UTF-8") << QByteArray("电压\tVolt\xff\xfe\n电流\tCurrent\n电阻\t%1\n") << 2 << 1
                                             << QStringList{"电流"};
}

// A line that breaks the format is skipped, counted, and the first one's number kept;
// the lines around it load as before.
void TestCatalog::malformedLinesSkipped()
{
    QFETCH(QByteArray, file);
    QFETCH(int, skipped);
    QFETCH(int, firstLine);
    QFETCH(QStringList, kept);
    CatalogProblems problems;
    const Catalog parsed = parseCatalog(file, &problems);
    QCOMPARE(problems.skipped, skipped);
    QCOMPARE(problems.firstLine, firstLine);
    // Equal size plus containing each expected key means that exactly the expected entries were
    // kept.
    QCOMPARE(parsed.size(), kept.size());
    for (const QString& k : kept)
        QVERIFY2(parsed.contains(k), qPrintable(k));

    // The same through the loader, with a file beside the executable.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("i18n")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("i18n/en.txt")), file));
    loadCatalog(dir.path());
    QCOMPARE(catalogProblems().skipped, skipped);
    QCOMPARE(catalogProblems().firstLine, firstLine);
    // The path names the file that was loaded, also in the rows where nothing was skipped.
    QCOMPARE(catalogProblems().path, dir.filePath(QStringLiteral("i18n/en.txt")));
}

void TestCatalog::parse()
{
    QFETCH(QByteArray, file);
    QFETCH(int, entries);
    QFETCH(QString, text);
    QFETCH(QString, shown);

    const Catalog parsed = parseCatalog(file);
    QCOMPARE(parsed.size(), entries);
    // translate() reads only the installed catalog, so the parsed one has to be set first.
    setCatalog(parsed);
    QCOMPARE(translate(text), shown);
}

void TestCatalog::lookup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("entry") << "电压" << "Voltage";
    // The catalog in lookup() also holds both halves of this text. The marker \"(own)\" shows that
    // the whole entry won over the composition.
    QTest::newRow("own entry before composition") << "第2单元电压" << "Unit 2 Voltage (own)";
    // There is no entry for the whole text, so it is split into \"第1单元\" and \"电压\", and the
    // English of both is joined with a space.
    QTest::newRow("two entries composed") << "第1单元电压" << "Unit 1 Voltage";
    // "第1单元电" is the longest prefix, but its tail "流" has no entry; "第1" would also
    // work with "单元电流" but is shorter.
    QTest::newRow("longest working prefix decides") << "第1单元电流" << "Unit 1 Current";
    // After \"第1单元\" the rest \"电压电流\" is no single entry, and the rest is not split again.
    QTest::newRow("three entries are not composed") << "第1单元电压电流" << "第1单元电压电流";
    // Both parts must be known. A half-translated text is never shown; the Chinese comes back
    // whole.
    QTest::newRow("head without entry for the tail") << "第1单元频率" << "第1单元频率";
    // Composition is not tied to unit names in front: any entry may be the head.
    QTest::newRow("any two entries") << "电压第1单元" << "Voltage Unit 1";
    QTest::newRow("neither entry nor composition") << "频率" << "频率";
    QTest::newRow("prefix compared with case") << "thd-u上限" << "thd-u上限";
    QTest::newRow("composition with case") << "THD-U上限" << "THD-U Upper Limit";
    QTest::newRow("empty") << "" << "";
}

void TestCatalog::lookup()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    // \"第1单元电\" and \"第1\" are there as rivals of \"第1单元\". They make the choice of prefix
    // visible.
    setCatalog(parseCatalog("第1单元\tUnit 1\n"
                            "第1单元电\tUnit 1 Elec\n"
                            "第1\tNo. 1\n"
                            "单元电流\tUnit Current\n"
                            "电压\tVoltage\n"
                            "电流\tCurrent\n"
                            "第2单元\tUnit 2\n"
                            "第2单元电压\tUnit 2 Voltage (own)\n"
                            "THD-U\tTHD-U\n"
                            "上限\tUpper Limit\n"));
    QCOMPARE(translate(text), shown);
    // The overload for UTF-8 literals must give the same result as the one for QString.
    QCOMPARE(translate(text.toUtf8().constData()), shown);
}

void TestCatalog::chineseModeReturnsText()
{
    setCatalog(parseCatalog("电压\tVoltage\n第1单元\tUnit 1\n"));
    // The catalog stays installed while the mode is Chinese, so switching back needs no new load.
    setEnglish(false);
    QCOMPARE(translate(QStringLiteral("电压")), QStringLiteral("电压"));
    QCOMPARE(translate("第1单元电压"), QStringLiteral("第1单元电压"));
    QCOMPARE(translate(QString()), QString());
    setEnglish(true);
    QCOMPARE(translate("第1单元电压"), QStringLiteral("Unit 1 Voltage"));
}

void TestCatalog::externalCatalogReplacesBuiltIn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // The folder is still empty, so there is no external file to prefer.
    QCOMPARE(loadCatalog(dir.path()), kBuiltIn);
    QCOMPARE(translate("型号"), QStringLiteral("Model"));
    QCOMPARE(translate("电流"), QStringLiteral("Current"));

    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("i18n")));
    const QString external = dir.filePath(QStringLiteral("i18n/en.txt"));
    // The carriage returns check that a file saved with Windows line ends loads the same way.
    QVERIFY(writeFile(external, "# 外部对照表\r\n电流\tAmps\r\n"));

    QCOMPARE(loadCatalog(dir.path()), external);
    // The external file replaces the built-in catalog and is not merged with it. \"型号\" had an
    // English text a moment ago and now shows in Chinese.
    QCOMPARE(catalog().size(), 1);
    QCOMPARE(translate("电流"), QStringLiteral("Amps"));
    QCOMPARE(translate("型号"), QStringLiteral("型号"));
}

void TestCatalog::unreadableExternalCatalogFallsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder in the file's place exists but cannot be read as text.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("i18n/en.txt")));

    // It is not enough that the path exists: the external file must also open, or the built-in
    // catalog is used.
    QCOMPARE(loadCatalog(dir.path()), kBuiltIn);
    QCOMPARE(translate("型号"), QStringLiteral("Model"));
}

void TestCatalog::shippedHeader()
{
    // This folder does not exist and so holds no external catalog, which makes the loader take the
    // built-in one. The other shipped tests rely on the same path.
    QCOMPARE(loadCatalog(QStringLiteral("/nonexistent")), kBuiltIn);
    QFile file(kBuiltIn);
    // Text mode removes carriage returns, so the comparison holds for either kind of line end.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QStringList expected = {
        QStringLiteral("# 岚拓仪器上位机 中英对照表"),
        QStringLiteral("# 格式: 中文<TAB>English   —— 以 # 开头的行是注释, 空行忽略"),
        QStringLiteral("# 未填写的条目在英文模式下仍显示中文"),
        QStringLiteral("# 支持 %1 %2 这类占位符; 英文里的占位符顺序可以不同, 但必须齐全"),
        QStringLiteral("#"),
    };
    // mid() stops at the end of the list, so a file that is too short fails the comparison instead
    // of reading past it.
    QCOMPARE(lines.mid(0, expected.size()), expected);
}

void TestCatalog::shippedCounts()
{
    QCOMPARE(loadCatalog(QStringLiteral("/nonexistent")), kBuiltIn);
    int withPlaceholders = 0;
    for (auto it = catalog().constBegin(); it != catalog().constEnd(); ++it) {
        if (!placeholders(it.key()).isEmpty())
            ++withPlaceholders;
    }
    // A truncated or half-loaded catalog shows here: the counts of the shipped file, read
    // line by line apart from the loader (a text, a tab, its English; no comment).
    QFile shipped(QDir(qEnvironmentVariable("LANTUO_SOURCE_DIR")).filePath(QStringLiteral("i18n/en.txt")));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QSet<QString> keys;
    QSet<QString> keysWithPlaceholders;
    for (const QByteArray& raw : shipped.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).remove(QLatin1Char('\r'));
        const int tab = line.indexOf(QLatin1Char('\t'));
        // A tab position of -1 means no tab and 0 means no Chinese text; both are skipped. So are
        // comments and lines whose English is empty.
        if (line.startsWith(QLatin1Char('#')) || tab <= 0 || line.mid(tab + 1).trimmed().isEmpty())
            continue;
        // The key gets the same line-break conversion as in the parser. Being a set, keys counts a
        // repeated text once, as the catalog does.
        const QString key = line.left(tab).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        keys.insert(key);
        if (!placeholders(key).isEmpty())
            keysWithPlaceholders.insert(key);
    }
    QCOMPARE(withPlaceholders, keysWithPlaceholders.size());
    QCOMPARE(catalog().size(), keys.size());
    // The shipped catalog itself breaks the format nowhere.
    QCOMPARE(catalogProblems().skipped, 0);
    // The comparisons above would still hold if the source file itself had lost lines, so a lower
    // bound is needed as well.
    QVERIFY2(catalog().size() >= 610, qPrintable(QString::number(catalog().size())));
}

void TestCatalog::shippedPlaceholdersMatch()
{
    QCOMPARE(loadCatalog(QStringLiteral("/nonexistent")), kBuiltIn);
    // Mismatches are collected and reported together, so one run lists every entry to correct.
    QStringList wrong;
    for (auto it = catalog().constBegin(); it != catalog().constEnd(); ++it) {
        if (placeholders(it.key()) != placeholders(it.value()))
            wrong << it.key() + QLatin1String(" -> ") + it.value();
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

void TestCatalog::shippedEnglishHasNoChinese()
{
    QCOMPARE(loadCatalog(QStringLiteral("/nonexistent")), kBuiltIn);
    QStringList wrong;
    for (auto it = catalog().constBegin(); it != catalog().constEnd(); ++it) {
        // A key without Chinese is only there to be composed ("第1单元" + "THD-U").
        const bool compositionOnly = !hasChinese(it.key()) && it.key() == it.value();
        if (hasChinese(it.value()) || (!hasChinese(it.key()) && !compositionOnly))
            wrong << it.key() + QLatin1String(" -> ") + it.value();
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

void TestCatalog::shippedOrdinalNames()
{
    QCOMPARE(loadCatalog(QStringLiteral("/nonexistent")), kBuiltIn);
    const QStringList suffixes = {QStringLiteral("th"), QStringLiteral("st"), QStringLiteral("nd"),
                                  QStringLiteral("rd")};
    QStringList wrong;
    for (int order = 1; order <= 50; ++order) {
        // 11, 12 and 13 end in 1, 2 and 3 but take \"th\", so they are singled out by the last two
        // digits. Otherwise the last digit is the index into suffixes, with 0 and 4 to 9 mapped to
        // \"th\": 21 gives \"21st\", 12 gives \"12th\" and 50 gives \"50th\".
        const int last = order % 10;
        const bool teen = order % 100 >= 11 && order % 100 <= 13;
        const QString ordinal = QString::number(order) + suffixes.value(teen || last > 3 ? 0 : last);
        const QList<QPair<QString, QString>> names = {
            {QStringLiteral("%1次电压谐波比率"), QStringLiteral("%1 voltage harmonic content")},
            {QStringLiteral("%1次电流谐波比率"), QStringLiteral("%1 current harmonic content")},
        };
        for (const auto& name : names) {
            const QString chinese = name.first.arg(order);
            const QString english = name.second.arg(ordinal);
            // The names are looked up directly in the catalog, so each needs an entry of its own;
            // a composed translation would not count.
            if (catalog().value(chinese) != english)
                wrong << chinese + QLatin1String(" -> ") + catalog().value(chinese, QStringLiteral("(none)"));
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

// A text that quotes a button, a column or a state 「like this」 quotes in English what that
// thing itself says in English; else the user looks for a button that is not there.
void TestCatalog::shippedQuotesNameWhatTheyQuote()
{
    QCOMPARE(loadCatalog(QStringLiteral("/nonexistent")), kBuiltIn);
    // Captures the text between the brackets. Excluding the closing bracket inside keeps two
    // quotes in one sentence from being taken as one.
    const QRegularExpression quoted(QStringLiteral("「([^」]+)」"));
    QStringList wrong;
    int checked = 0;
    for (auto it = catalog().constBegin(); it != catalog().constEnd(); ++it) {
        QRegularExpressionMatchIterator m = quoted.globalMatch(it.key());
        while (m.hasNext()) {
            const QString name = m.next().captured(1);
            // A quote with no entry of its own has no English to compare with, so it is passed
            // over and not counted.
            if (!catalog().contains(name))
                continue;
            ++checked;
            // The English must carry the name in straight double quotes: 「当前值」 requires \"Current
            // Value\" with its quotes, and the words alone are not enough.
            const QString english = QLatin1Char('"') + catalog().value(name) + QLatin1Char('"');
            // The three values go into one arg() call. With chained calls a %1 inside a catalog
            // text would be taken for a place to fill.
            if (!it.value().contains(english))
                wrong << QStringLiteral("%1 -> %2 (not %3)").arg(it.key(), it.value(), english);
        }
    }
    // Without this the test would also pass if the pattern matched nothing.
    QVERIFY(checked >= 10);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

void TestCatalog::shippedEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("model") << "型号" << "Model";
    // The space inside the key is part of it, and the lookup needs the exact text.
    QTest::newRow("connect") << "连 接" << "Connect";
    QTest::newRow("no serial port") << "(无串口)" << "(No Serial Port)";
    QTest::newRow("connected") << "已连接 %1" << "Connected to %1";
    QTest::newRow("write failed") << "[%1] 写入失败: %2" << "[%1] Write failed: %2";
    QTest::newRow("action failed") << "%1失败: %2" << "%1 failed: %2";
    QTest::newRow("sigma unit") << "Σ单元有功功率" << "Total (Σ) Active Power";
    QTest::newRow("unit 1") << "第1单元" << "Unit 1";
    QTest::newRow("on/off") << "0(关)/1(开)" << "0(Off)/1(On)";
    QTest::newRow("seconds range") << "0~359999 秒" << "0~359999 s";
    // The leading space must survive both parsing and lookup, since it separates the unit from the
    // number in front.
    QTest::newRow("seconds suffix") << " 秒" << " s";
    QTest::newRow("points suffix") << " 点" << " points";
    QTest::newRow("file filter") << "Excel 文件 (*.xlsx)" << "Excel Files (*.xlsx)";
    QTest::newRow("window title") << "岚拓仪器上位机" << "LANTUO Instrument PC Software";
    QTest::newRow("inner quotes") << "提示: 双击「当前值」可编辑, 修改后点击页面最下方的「写入本行」按钮下发到仪表。"
                                  << "Tip: double-click \"Current Value\" to edit, then click the \"Write This "
                                     "Row\" button at the bottom of the page to send it to the meter.";
    QTest::newRow("fragment with trailing space")
        << "提示: 每条记录字节数=%1(规约 %2), " << "Tip: bytes per record = %1 (protocol %2), ";
    // The two blanks before \"This\" are expected: the first fragment's English ends in a space,
    // and composition adds another between the parts.
    QTest::newRow("composed fragments")
        << "提示: 每条记录字节数=%1(规约 %2), 该固件此寄存器不可靠, 改用实读探测…"
        << "Tip: bytes per record = %1 (protocol %2),  This register is unreliable in this firmware; "
           "switching to actual-read probing…";
    QTest::newRow("error prefix") << "读取中止: " << "Read aborted: ";
    QTest::newRow("record field") << "第2单元电流相对电压的角度" << "Unit 2 Phase Angle (Current vs Voltage)";
    QTest::newRow("record harmonic field") << "第3单元21次电流谐波比率" << "Unit 3 21st current harmonic content";
    QTest::newRow("sigma record field") << "Σ单元积分时间" << "Total (Σ) Integration Time";
    QTest::newRow("record-wide field") << "本条数据特殊信息" << "Special info of this record";
    // The result is the same whether an entry maps the text to itself or none exists; only the
    // shown text is checked.
    QTest::newRow("no entry for THD-U") << "THD-U" << "THD-U";
    QTest::newRow("dash means no entry") << "0.001~9999" << "0.001~9999";
    QTest::newRow("unit names format") << "第%1单元" << "Unit %1";
    QTest::newRow("same name, other model") << "报警继电器动作逻辑" << "Alarm Relay Action Logic";
}

void TestCatalog::shippedEntries()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // The load belongs here and not in the data function, because init() empties the catalog again
    // before each row.
    QCOMPARE(loadCatalog(QStringLiteral("/nonexistent")), kBuiltIn);
    QCOMPARE(translate(text), shown);
}

// The tests need no window system, so the main function creates only a core application. The moc
// output has to be included because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
