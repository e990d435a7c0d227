/*
 * Checks that the program shows no Chinese text once English is on. One test translates the texts
 * of each model's profile directly; others build the main window, collect what it shows page by
 * page and list whatever is still Chinese, first unconnected and then connected to a simulated
 * meter. initTestCase sets the language and replaces the dialogs with handlers that all later
 * tests rely on, and cleanupTestCase takes them out again. The tests run in the order the slots
 * are declared and share the list of recorded prompts.
 */
#include "catalog.h"
#include "deviceprofile.h"
#include "mainwindow.h"
#include "modelregistry.h"
#include "recordlayout.h"
#include "simprocess.h"
#include "tst_english_support.h"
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

using English::chineseOnEveryPage;
using English::hasChinese;
using English::report;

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
    // Filled by the prompt handler and emptied only in aboutBoxEnglish, so it holds the message
    // boxes of all tests and rows run so far.
    QVector<UserPrompt::Prompt> m_prompts;
};

void TestEnglishUi::initTestCase()
{
    QVERIFY(m_emptyDir.isValid());
    // An empty folder has no catalog beside it, so the built-in one is the one tested.
    QCOMPARE(loadCatalog(m_emptyDir.path()), QStringLiteral(":/i18n/en.txt"));
    setEnglish(true);
    // Records the prompt in place of a dialog that would wait for a user. The handler captures
    // this, so it has to be removed before the test object goes; cleanupTestCase does that.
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
    // One row per model name, so a model added to the list is tested without a change here.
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
    // The three lists must be of the same type, or the braced list does not compile.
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
    // Registers may share a name or range; each text is then translated and reported once.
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

// Clears all stored settings first, so that nothing kept from an earlier row or run affects the
// next window. Call it before the MainWindow is built; everyPageEnglish checks that the model was
// taken up.
void storeModel(const QString& model)
{
    QSettings settings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    settings.clear();
    settings.setValue(QStringLiteral("model"), model);
    settings.setValue(QStringLiteral("language"), QStringLiteral("en"));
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
    // A page added to or removed from the navigation needs this number changed.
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
    // Declared before the window, so the window is destroyed first, while the simulator still
    // exists.
    SimProcess sim;
    // Port 0 is only the request; the port to connect to is taken from sim.port() below.
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--model"), model}),
             qPrintable(sim.errorString()));
    storeModel(model);
    QStringList statuses;   // before the window, which may still report while it goes
    MainWindow window;
    connect(window.statusBar(), &QStatusBar::messageChanged, this, [&statuses](const QString& text) {
        // QStatusBar also signals when a message is cleared, with an empty text.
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
    // Searched below the app bar because other parts of the window may have a button of the same
    // object name.
    auto* connectButton = appBar->findChild<QPushButton*>(QStringLiteral("primaryBtn"));
    QVERIFY(connectButton);
    // Index 1 is the network mode, which uses the address and port set next.
    linkMode->setCurrentIndex(1);
    ip->setText(QStringLiteral("127.0.0.1"));
    port->setValue(sim.port());
    connectButton->click();
    // The read finishes later, in the event loop, so this polls for up to 15 s. It needs the exact
    // English message: a translated text that differs ends in a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(QStringLiteral("Device information read")), 15000);
    QCOMPARE(connectButton->text(), QStringLiteral("Disconnect"));

    QSet<QString> seen;
    QMap<QString, QString> leftovers = chineseOnEveryPage(&window, seen);
    auto* info = window.findChild<QLabel*>(QStringLiteral("infoBar"));
    QVERIFY(info);
    // Shows that the line was filled from the meter; an empty label would also contain no Chinese.
    QVERIFY2(info->text().startsWith(QLatin1String("Model: ")), qPrintable(info->text()));
    for (const QString& status : qAsConst(statuses)) {
        if (hasChinese(status))
            leftovers.insert(status, QStringLiteral("status bar"));
    }
    // Includes prompts recorded by earlier rows, so a message box reported here may belong to
    // another model.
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
    // Drops the prompts of earlier tests, so that the count of 1 below is that of this click
    // alone.
    m_prompts.clear();
    // The handler runs within the click, so the prompt is already recorded when it returns.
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
