#include "catalog.h"
#include "deviceprofile.h"
#include "mainwindow.h"
#include "modelregistry.h"
#include "recordlayout.h"
#include "simprocess.h"
#include "userprompt.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Texts that stay Chinese in the English interface on purpose: the language selector's
// own item and the tool-tips of the record page that are shown untranslated.
const QStringList kUntranslated = {
    QStringLiteral("中文"),
    QStringLiteral("关键量 = 每个单元的 电压 / 电流 / 有功功率, 同时看 4 个单元也不用横向滚动。\n"
                   "全部 5 项 = 再加 功率因数 / 总有功电能, 列多时会横向滚动。\n"
                   "完整数据(含谐波、电能)始终在导出的 Excel 里。"),
    QStringLiteral("勾选(推荐): 每条记录读全 866 个寄存器, 可以逐条校验数据完整性。\n"
                   "取消: 跳过谐波区, 约省一半时间, 但拿不到谐波、也无法校验。"),
    QStringLiteral("让仪表开始按设定间隔记录数据(写 数据记录开关=1)。\n"
                   "记录间隔请在仪表面板上设置 —— 仪表的 Modbus 不接受改这个间隔。"),
    QStringLiteral("删除仪表内部存储的全部记录(写 数据记录开关=2, 不可撤销)。\n"
                   "会先弹确认框; 建议先「导出 Excel」保存。"),
};

// Ideographs only: a range text without an entry such as "0(3)、1(6)" is shown unchanged
// in both languages, and its ideographic comma is not a leftover.
bool hasChinese(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF))
            return true;
    }
    return false;
}

void collectModel(const QAbstractItemModel* model, const QString& where, QMap<QString, QString>& texts)
{
    if (!model)
        return;
    const auto add = [&](const QVariant& v, const QString& what) {
        const QString t = v.toString();
        if (!t.isEmpty())
            texts.insert(t, where + what);
    };
    for (int c = 0; c < model->columnCount(); ++c) {
        add(model->headerData(c, Qt::Horizontal, Qt::DisplayRole), QStringLiteral(" header"));
        add(model->headerData(c, Qt::Horizontal, Qt::ToolTipRole), QStringLiteral(" header tool-tip"));
    }
    for (int r = 0; r < model->rowCount(); ++r) {
        add(model->headerData(r, Qt::Vertical, Qt::DisplayRole), QStringLiteral(" row header"));
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex index = model->index(r, c);
            add(model->data(index, Qt::DisplayRole), QStringLiteral(" item"));
            add(model->data(index, Qt::ToolTipRole), QStringLiteral(" item tool-tip"));
        }
    }
}

QString describe(const QWidget* w)
{
    const QString name = w->objectName().isEmpty() ? QStringLiteral("?") : w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + name;
}

// Every text that the visible part of the window shows, with where it was found.
QMap<QString, QString> visibleTexts(QMainWindow* window)
{
    QMap<QString, QString> texts;
    texts.insert(window->windowTitle(), QStringLiteral("window title"));
    texts.insert(window->statusBar()->currentMessage(), QStringLiteral("status bar"));
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!w->isVisible())
            continue;
        const QString where = describe(w);
        texts.insert(w->toolTip(), where + QStringLiteral(" tool-tip"));
        if (auto* label = qobject_cast<QLabel*>(w))
            texts.insert(label->text(), where);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts.insert(button->text(), where);
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            texts.insert(box->title(), where);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            texts.insert(edit->placeholderText(), where + QStringLiteral(" placeholder"));
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                texts.insert(combo->itemText(i), where + QStringLiteral(" item"));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            collectModel(view->model(), where, texts);
        }
        if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            texts.insert(spin->suffix(), where + QStringLiteral(" suffix"));
            texts.insert(spin->prefix(), where + QStringLiteral(" prefix"));
        } else if (auto* spinBase = qobject_cast<QAbstractSpinBox*>(w)) {
            texts.insert(spinBase->specialValueText(), where);
        }
    }
    texts.remove(QString());
    return texts;
}

} // namespace

class TestEnglishUi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void profileTextsEnglish_data();
    void profileTextsEnglish();
    void everyPageEnglish_data();
    void everyPageEnglish();
    void connectedPagesEnglish_data();
    void connectedPagesEnglish();
    void aboutBoxEnglish();

private:
    QTemporaryDir m_emptyDir;
    QVector<UserPrompt::Prompt> m_prompts;
};

void TestEnglishUi::initTestCase()
{
    QVERIFY(m_emptyDir.isValid());
    // An empty folder has no catalog beside it, so the built-in one is the one tested.
    QCOMPARE(loadCatalog(m_emptyDir.path()), QStringLiteral(":/i18n/en.txt"));
    setEnglish(true);
    UserPrompt::setPromptHandler([this](QWidget*, const UserPrompt::Prompt& prompt) {
        m_prompts.append(prompt);
        return -1;
    });
    UserPrompt::setSaveHandler([](QWidget*, const UserPrompt::SaveRequest&) { return QString(); });
}

void TestEnglishUi::cleanupTestCase()
{
    UserPrompt::setPromptHandler({});
    UserPrompt::setSaveHandler({});
    setEnglish(false);
}

void TestEnglishUi::profileTextsEnglish_data()
{
    QTest::addColumn<QString>("model");
    for (const QString& model : modelNames())
        QTest::newRow(qPrintable(model)) << model;
}

// Every register name, range and remark, unit label and record field of a model, also
// those that a page shows only after a read.
void TestEnglishUi::profileTextsEnglish()
{
    QFETCH(QString, model);
    const auto profile = createProfile(model);
    QVERIFY(profile);

    QStringList texts;
    for (const auto& list : {profile->infoRegisters(), profile->realtimeRegisters(), profile->paramRegisters()}) {
        for (const RegisterDef& def : list)
            texts << def.name << def.range;
    }
    for (const UnitPrefix& unit : profile->unitMetrics())
        texts << unit.label;
    for (const HarmonicLayout& layout : profile->harmonicRegisters()) {
        for (const HarmonicItem& item : layout.summaryItems)
            texts << item.name;
    }
    for (const RecordField& field : profile->recordLayout().fields)
        texts << field.name;
    texts.removeDuplicates();

    QStringList leftovers;
    for (const QString& text : qAsConst(texts)) {
        const QString shown = translate(text);
        if (hasChinese(shown))
            leftovers << text;
    }
    QVERIFY2(leftovers.isEmpty(), qPrintable(QStringLiteral("\nNo English for:\n") + leftovers.join(QLatin1Char('\n'))));
}

void TestEnglishUi::everyPageEnglish_data()
{
    QTest::addColumn<QString>("model");
    for (const QString& model : modelNames())
        QTest::newRow(qPrintable(model)) << model;
}

namespace {

void storeModel(const QString& model)
{
    QSettings settings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    settings.clear();
    settings.setValue(QStringLiteral("model"), model);
    settings.setValue(QStringLiteral("language"), QStringLiteral("en"));
}

// Visits every page and returns the Chinese texts found, with where they were; texts
// shown untranslated on purpose are left out.
QMap<QString, QString> chineseOnEveryPage(QMainWindow* window, QSet<QString>& seen)
{
    QMap<QString, QString> leftovers;
    auto* nav = window->findChild<QListWidget*>(QStringLiteral("navList"));
    for (int row = 0; nav && row < nav->count(); ++row) {
        nav->setCurrentRow(row);
        QCoreApplication::processEvents();
        const QMap<QString, QString> texts = visibleTexts(window);
        for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
            seen.insert(it.key());
            if (!hasChinese(it.key()) || kUntranslated.contains(it.key()))
                continue;
            leftovers.insert(it.key(), QStringLiteral("page %1, %2").arg(row).arg(it.value()));
        }
    }
    return leftovers;
}

QString report(const QMap<QString, QString>& leftovers)
{
    QStringList lines;
    for (auto it = leftovers.constBegin(); it != leftovers.constEnd(); ++it)
        lines << QStringLiteral("%1  [%2]").arg(it.key(), it.value());
    return QStringLiteral("\nChinese left in the English interface:\n") + lines.join(QLatin1Char('\n'));
}

} // namespace

void TestEnglishUi::everyPageEnglish()
{
    QFETCH(QString, model);
    storeModel(model);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* modelCombo = window.findChild<QComboBox*>(QStringLiteral("modelCombo"));
    QVERIFY(modelCombo);
    QCOMPARE(modelCombo->currentText(), model);
    auto* nav = window.findChild<QListWidget*>(QStringLiteral("navList"));
    QVERIFY(nav);
    QCOMPARE(nav->count(), 6);

    QSet<QString> seen;
    const QMap<QString, QString> leftovers = chineseOnEveryPage(&window, seen);
    // The walk must have found the window's own texts, or it proves nothing.
    for (const char* english : {"LANTUO Instrument PC Software", "Connect", "Realtime Data", "Stored Data"})
        QVERIFY2(seen.contains(QString::fromUtf8(english)), english);
    QVERIFY2(leftovers.isEmpty(), qPrintable(report(leftovers)));
}

void TestEnglishUi::connectedPagesEnglish_data()
{
    everyPageEnglish_data();
}

// Connected to the simulator: the information line, the status messages and the pages
// filled from the meter.
void TestEnglishUi::connectedPagesEnglish()
{
    QFETCH(QString, model);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--model"), model}),
             qPrintable(sim.errorString()));
    storeModel(model);
    QStringList statuses;   // before the window, which may still report while it goes
    MainWindow window;
    connect(window.statusBar(), &QStatusBar::messageChanged, this, [&statuses](const QString& text) {
        if (!text.isEmpty())
            statuses << text;
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* linkMode = window.findChild<QComboBox*>(QStringLiteral("linkModeCombo"));
    auto* ip = window.findChild<QLineEdit*>(QStringLiteral("ipEdit"));
    auto* port = window.findChild<QSpinBox*>(QStringLiteral("netPortSpin"));
    auto* appBar = window.findChild<QWidget*>(QStringLiteral("appBar"));
    QVERIFY(linkMode && ip && port && appBar);
    auto* connectButton = appBar->findChild<QPushButton*>(QStringLiteral("primaryBtn"));
    QVERIFY(connectButton);
    linkMode->setCurrentIndex(1);
    ip->setText(QStringLiteral("127.0.0.1"));
    port->setValue(sim.port());
    connectButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(QStringLiteral("Device information read")), 15000);
    QCOMPARE(connectButton->text(), QStringLiteral("Disconnect"));

    QSet<QString> seen;
    QMap<QString, QString> leftovers = chineseOnEveryPage(&window, seen);
    auto* info = window.findChild<QLabel*>(QStringLiteral("infoBar"));
    QVERIFY(info);
    QVERIFY2(info->text().startsWith(QLatin1String("Model: ")), qPrintable(info->text()));
    for (const QString& status : qAsConst(statuses)) {
        if (hasChinese(status))
            leftovers.insert(status, QStringLiteral("status bar"));
    }
    for (const UserPrompt::Prompt& prompt : qAsConst(m_prompts)) {
        for (const QString& text : {prompt.title, prompt.text, prompt.informativeText}) {
            if (hasChinese(text))
                leftovers.insert(text, QStringLiteral("message box"));
        }
    }
    QVERIFY2(leftovers.isEmpty(), qPrintable(report(leftovers)));
}

void TestEnglishUi::aboutBoxEnglish()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* about = window.findChild<QAbstractButton*>(QStringLiteral("aboutBtn"));
    QVERIFY(about);
    m_prompts.clear();
    about->click();
    QCOMPARE(m_prompts.size(), 1);
    QCOMPARE(m_prompts.first().title, QStringLiteral("About"));
    QStringList buttons;
    for (const UserPrompt::Button& b : m_prompts.first().buttons)
        buttons << b.text;
    QVERIFY2(buttons.contains(QStringLiteral("View License")), qPrintable(buttons.join(QLatin1Char(','))));
}

QTEST_MAIN(TestEnglishUi)
#include "tst_englishui.moc"
