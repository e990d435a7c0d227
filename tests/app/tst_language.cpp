/*
 * Switches the program's language on a real MainWindow and checks what the operator is asked, what
 * is stored and what stays as it was. init() empties the settings, fills the catalog and installs
 * a prompt handler that records each prompt in m_prompts and answers with m_answer, so no message
 * box waits for a click. A test therefore sets m_answer before the switch and reads m_prompts
 * after it. cleanup() takes the handler out again and goes back to Chinese, because both outlive a
 * case and would reach the next one.
 */
#include "apprestart.h"
#include "catalog.h"
#include "mainwindow.h"
#include "userprompt.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QStatusBar>
#include <QtTest>

class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sameLanguageAsksNothing_data();
    void sameLanguageAsksNothing();
    void otherLanguageAsksInTheNewLanguage_data();
    void otherLanguageAsksInTheNewLanguage();
    void restartKeepsWhatWasTyped();

private:
    QVector<UserPrompt::Prompt> m_prompts;
    // Index into the prompt's buttons: 0 restarts, 1 puts it off. One object serves all cases and
    // init() leaves this value alone, so a case that expects a prompt sets it itself.
    int m_answer = -1;
};

void TestLanguage::init()
{
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).clear();
    m_prompts.clear();
    UserPrompt::setPromptHandler([this](QWidget*, const UserPrompt::Prompt& p) {
        m_prompts << p;
        return m_answer;
    });
    setCatalog({{"岚拓仪器上位机", "LANTUO Instrument PC Software"},
                {"提示", "Notice"},
                {"界面语言已切换为 %1。", "Interface language switched to %1."},
                {"需要重启程序后生效。现在重启吗?", "Restart needed. Restart now?"},
                {"立即重启", "Restart Now"},
                {"稍后", "Later"}});
}

void TestLanguage::cleanup()
{
    UserPrompt::setPromptHandler({});
    setEnglish(false);
}

void TestLanguage::sameLanguageAsksNothing_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("中文") << false;
    QTest::newRow("English") << true;
}

void TestLanguage::sameLanguageAsksNothing()
{
    QFETCH(bool, english);
    setEnglish(english);
    MainWindow w;
    // QComboBox reports no change for the index it already shows, so the slot is called by name
    // instead of through the selector.
    QVERIFY(QMetaObject::invokeMethod(&w, "onLanguageChanged", Q_ARG(int, english ? 1 : 0)));
    QCOMPARE(m_prompts.size(), 0);
    QCOMPARE(isEnglish(), english);
    // init() emptied the settings, so the key would be there only if the language had been written
    // again.
    QVERIFY(!QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).contains("language"));
}

void TestLanguage::otherLanguageAsksInTheNewLanguage_data()
{
    QTest::addColumn<bool>("fromEnglish");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("to English") << false << "en" << "Notice" << "Interface language switched to English."
                                << "Restart needed. Restart now?" << QStringList{"Restart Now", "Later"};
    QTest::newRow("to 中文") << true << "zh" << "提示" << "界面语言已切换为 中文。"
                           << "需要重启程序后生效。现在重启吗?" << QStringList{"立即重启", "稍后"};
}

void TestLanguage::otherLanguageAsksInTheNewLanguage()
{
    QFETCH(bool, fromEnglish);
    QFETCH(QString, stored);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, informative);
    QFETCH(QStringList, buttons);
    setEnglish(fromEnglish);
    MainWindow w;
    const QString statusBefore = w.statusBar()->currentMessage();
    m_answer = 1;   // "稍后"

    // Through the selector, as the operator does it.
    w.findChild<QComboBox*>(QStringLiteral("languageCombo"))->setCurrentIndex(fromEnglish ? 0 : 1);

    QCOMPARE(m_prompts.size(), 1);
    const UserPrompt::Prompt& p = m_prompts.first();
    QCOMPARE(p.icon, QMessageBox::Question);
    QCOMPARE(p.title, title);
    QCOMPARE(p.text, text);
    QCOMPARE(p.informativeText, informative);
    // Positions matter, as the answer and the default are both indexes: 0 is restart, 1 is later.
    QCOMPARE(p.buttons.size(), 2);
    QCOMPARE(p.buttons.at(0).text, buttons.at(0));
    QCOMPARE(p.buttons.at(0).standard, QMessageBox::Yes);
    QCOMPARE(p.buttons.at(1).text, buttons.at(1));
    QCOMPARE(p.buttons.at(1).standard, QMessageBox::No);
    QCOMPARE(p.defaultButton, 0);

    QCOMPARE(isEnglish(), !fromEnglish);
    QCOMPARE(QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).value("language").toString(),
             stored);
    // "Later" does nothing more: no restart, window and texts as they were.
    QVERIFY(w.isEnabled());
    QCOMPARE(w.statusBar()->currentMessage(), statusBefore);
    // The language flag has flipped by now, yet the title is still the one built at the start:
    // with fromEnglish true, isEnglish() is false and the title English.
    QCOMPARE(w.windowTitle(), fromEnglish ? QStringLiteral("LANTUO Instrument PC Software")
                                          : QStringLiteral("岚拓仪器上位机"));
}

void TestLanguage::restartKeepsWhatWasTyped()
{
    int restarts = 0;
    // Counts the restart requests, so that the program's end and new start can be played within
    // one process.
    AppRestart::setHandler([&] { ++restarts; });
    {
        // This window is destroyed before the second one is built, so the typed address has to
        // reach that one through the settings.
        MainWindow w;
        // Typed, not yet saved by anything else.
        w.findChild<QLineEdit*>(QStringLiteral("ipEdit"))->setText(QStringLiteral("127.0.0.9"));
        m_answer = 0;   // "立即重启"
        w.findChild<QComboBox*>(QStringLiteral("languageCombo"))->setCurrentIndex(1);
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(restarts, 1);
    }
    AppRestart::setHandler({});
    // The program that starts again reads the settings afresh.
    MainWindow again;
    QCOMPARE(again.findChild<QLineEdit*>(QStringLiteral("ipEdit"))->text(), QStringLiteral("127.0.0.9"));
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
