/*
 * Checks the About box of the main window without a person at the screen. Before each test a
 * prompt handler is installed that records the prompt and answers at once with m_answer, and
 * "file" links are routed to UrlCatcher, so a test sets the answer, triggers the box and then
 * inspects both records. Cleanup removes both hooks and switches English off again. The last test
 * drops the prompt handler and drives a real message box with a timer.
 */
#include "catalog.h"
#include "mainwindow.h"
#include "testenv.h"
#include "userprompt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QPushButton>
#include <QtTest>
#include <QUrl>

// Stands in for the desktop's file opener.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Called by the name given to setUrlHandler, so it has to stay a slot with this name and a
    // QUrl argument; a rename would still compile.
    void open(const QUrl& url) { urls << url; }
};

class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void content_data();
    void content();
    void onlyTheLicenceButtonOpensTheFile_data();
    void onlyTheLicenceButtonOpensTheFile();
    void closeButtonClosesTheRealBox();

private:
    QVector<UserPrompt::Prompt> m_prompts;
    // Index into the prompt's buttons, or -1 for a box closed without a choice. init() leaves it
    // alone, so a test sets it before opening the box.
    int m_answer = -1;
    UrlCatcher m_catcher;
};

void TestAbout::init()
{
    m_prompts.clear();
    m_catcher.urls.clear();
    UserPrompt::setPromptHandler([this](QWidget*, const UserPrompt::Prompt& p) {
        m_prompts << p;
        return m_answer;
    });
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
    // A failure here makes QtTest skip the test function.
    QVERIFY(!loadCatalog(QCoreApplication::applicationDirPath()).isEmpty());
}

void TestAbout::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    UserPrompt::setPromptHandler({});
    setEnglish(false);
}

void TestAbout::content_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("licenceButton");
    QTest::newRow("中文") << false << "关于" << "查看许可证";
    QTest::newRow("English") << true << "About" << "View License";
}

void TestAbout::content()
{
    QFETCH(bool, english);
    QFETCH(QString, title);
    QFETCH(QString, licenceButton);
    setEnglish(english);
    MainWindow w;
    w.setWindowIcon(QIcon(TestEnv::binDir() + QStringLiteral("/appicon.ico")));
    // Button 1 is OK, so reading the text does not open the licence.
    m_answer = 1;
    w.findChild<QPushButton*>(QStringLiteral("aboutBtn"))->click();

    QCOMPARE(m_prompts.size(), 1);
    const UserPrompt::Prompt& p = m_prompts.first();
    QCOMPARE(p.title, title);
    QCOMPARE(p.textFormat, Qt::RichText);
    QCOMPARE(p.iconPixmap.size(), QSize(48, 48));
    if (english) {
        QVERIFY(p.text.contains(QStringLiteral("<h3 style=\"margin:0 0 4px 0;\">LANTUO Instrument PC Software</h3>")));
        QVERIFY(p.text.contains(QStringLiteral("<p style=\"margin:0;color:#5B6472;\">Version 1.1.0</p>")));
        QVERIFY(p.text.contains(QStringLiteral("GNU Lesser General Public License")));
        // Catches text left untranslated: 关 is 0x5173 and fails, while © at 0x00A9 passes.
        for (const QChar c : p.text)
            QVERIFY2(c.unicode() < 0x2E80, qPrintable(p.text));
    } else {
        // The Chinese body as it always read (the shortcuts follow it).
        QVERIFY2(p.text.startsWith(QStringLiteral("<h3 style=\"margin:0 0 4px 0;\">岚拓仪器上位机</h3>"
                                "<p style=\"margin:0;color:#5B6472;\">版本 1.1.0</p>"
                                "<p style=\"margin:6px 0 0 0;\">© 岚拓仪器 版权所有。</p>"
                                "<hr/>"
                                "<p>本软件基于 <b>Qt</b> 框架开发。Qt 归 <b>The Qt Company Ltd.</b> 及其贡献者所有, "
                                "依据 <b>GNU 宽通用公共许可证 (LGPL) 第 3 版</b> 授权; 本程序以动态链接方式使用 Qt。</p>"
                                "<p style=\"margin:4px 0 0 0;\">Qt 源代码可从 https://download.qt.io/ 获取; "
                                "许可证全文见程序目录下的 <i>lgpl-3.0.txt</i> 文件。</p>")),
                 qPrintable(p.text));
    }
    QVERIFY(p.text.contains(QStringLiteral("<hr")));
    QVERIFY(p.text.contains(QStringLiteral("LGPL")));
    QVERIFY(p.text.contains(QStringLiteral("<i>lgpl-3.0.txt</i>")));
    QCOMPARE(p.buttons.size(), 2);
    // The order matters as well as the text, since the handler answers by index: 0 is the licence,
    // 1 is OK.
    QCOMPARE(p.buttons.at(0).text, licenceButton);
    QCOMPARE(p.buttons.at(0).role, QMessageBox::ActionRole);
    QCOMPARE(p.buttons.at(1).standard, QMessageBox::Ok);
}

void TestAbout::onlyTheLicenceButtonOpensTheFile_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opens");
    QTest::newRow("licence") << 0 << true;
    QTest::newRow("OK") << 1 << false;
    QTest::newRow("closed") << -1 << false;
}

void TestAbout::onlyTheLicenceButtonOpensTheFile()
{
    QFETCH(int, answer);
    QFETCH(bool, opens);
    MainWindow w;
    m_answer = answer;
    // Called by name, which yields false if no such invokable method exists. Within one thread the
    // call is direct, so the answer has been handled on return.
    QVERIFY(QMetaObject::invokeMethod(&w, "showAbout"));
    if (!opens) {
        QCOMPARE(m_catcher.urls.size(), 0);
        return;
    }
    QCOMPARE(m_catcher.urls.size(), 1);
    const QString path = m_catcher.urls.first().toLocalFile();
    QCOMPARE(path, QCoreApplication::applicationDirPath() + QStringLiteral("/lgpl-3.0.txt"));
    QVERIFY(QFile::exists(path));
}

void TestAbout::closeButtonClosesTheRealBox()
{
    // Without the handler from init() a real box opens, and the call below blocks in its event
    // loop, where the timer still fires.
    UserPrompt::setPromptHandler({});
    MainWindow w;
    // Closes the box as its title-bar button does; ends it by force if that is refused, so
    // that the test fails instead of hanging.
    bool closeTried = false;
    bool refused = false;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // A second tick that still finds a box means close() was ignored, as QMessageBox does
        // without an escape button; done() ends it regardless.
        if (closeTried) {
            refused = true;
            box->done(0);
            return;
        }
        closeTried = true;
        box->close();
    });
    closer.start(50);
    QVERIFY(QMetaObject::invokeMethod(&w, "showAbout"));
    // Proves that a box did appear; otherwise the checks after it would pass with nothing shown.
    QVERIFY(closeTried);
    QVERIFY(!refused);
    QCOMPARE(m_catcher.urls.size(), 0);
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
