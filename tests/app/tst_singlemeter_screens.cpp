#include "tst_singlemeter_support.h"
#include "screenshot_support.h"

#include "startup.h"

#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <csignal>
#include <sys/types.h>

using namespace SingleMeter;

// Pictures of the realtime and parameter pages with live values, for the documents.
// Runs only when LANTUO_SCREENSHOT_DIR names the folder to write to, normally under
// Xvfb on the xcb platform so that the pictures are those of a real window:
//   cd build/bin && LANTUO_BIN_DIR=$PWD LANTUO_SCREENSHOT_DIR=$PWD/../../docs
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" ./tst_singlemeter_screens
class TstSingleMeterScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void realtime_data();
    void realtime();
    void parameters();
    void englishAt1024();
    void noResponse();

private:
    void save(Window& w, const QString& file);
    QString m_dir;
};

void TstSingleMeterScreens::initTestCase()
{
    m_dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    if (m_dir.isEmpty())
        QSKIP("LANTUO_SCREENSHOT_DIR not set");
    prepareApplication(*qApp);
}

void TstSingleMeterScreens::save(Window& w, const QString& file)
{
    QTest::qWait(300);   // let the last repaint reach the screen
    const QPixmap shot = grabScreenshot(w.window.get());
    QVERIFY(shot.save(m_dir + QLatin1Char('/') + file));
}

void TstSingleMeterScreens::realtime_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("permanentDashes");
    QTest::newRow("5340A") << "5340A" << "realtime-5340a.png" << 0;
    QTest::newRow("5560") << "5560" << "realtime-5560.png" << 13;
}

void TstSingleMeterScreens::realtime()
{
    QFETCH(QString, model);
    QFETCH(QString, file);
    QFETCH(int, permanentDashes);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.connectTcp(model, sim.port());
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    auto dashes = [&w] {
        int n = 0;
        const QList<MetricCell*> cells = w.tiles();
        for (MetricCell* c : cells)
            n += tileValue(c) == QLatin1String("--") ? 1 : 0;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(dashes(), permanentDashes, kSequenceTimeoutMs);
    save(w, file);
}

void TstSingleMeterScreens::parameters()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A"}));
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    w.child<QListWidget>("navList")->setCurrentRow(1);
    QPushButton* readAll = nullptr;
    const QList<QPushButton*> buttons = w.params()->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        if (b->text() == translate("读取全部"))
            readAll = b;
    }
    QVERIFY(readAll);
    readAll->click();
    auto unread = [&w] {
        int n = 0;
        for (int r = 0; r < w.paramTable()->rowCount(); ++r)
            n += w.paramTable()->item(r, 1)->text() == QLatin1String("--") ? 1 : 0;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(unread(), 0, 30000);
    save(w, QStringLiteral("parameters.png"));
}

// The 5560 realtime page and the parameter page with a selected row, in English at the
// smallest window size people use.
void TstSingleMeterScreens::englishAt1024()
{
    setEnglish(true);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    Window w;
    w.window->resize(1024, 768);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitForStatus(translate("设备信息读取完成")));
    QTRY_VERIFY_WITH_TIMEOUT(tileValue(w.tiles().first()) != QLatin1String("--"), kSequenceTimeoutMs);
    save(w, QStringLiteral("realtime-5560-en-1024.png"));
    w.child<QListWidget>("navList")->setCurrentRow(1);
    w.paramTable()->setCurrentCell(2, 0);
    w.paramTable()->item(3, 1)->setText(QStringLiteral("200"));
    save(w, QStringLiteral("parameters-en-1024.png"));
    setEnglish(false);
}

// A meter that stops answering: the label warns and the values turn grey.
void TstSingleMeterScreens::noResponse()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A"}));
    Window w;
    w.window->resize(1024, 768);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    QTRY_VERIFY_WITH_TIMEOUT(tileValue(w.tiles().first()) != QLatin1String("--"), kSequenceTimeoutMs);
    ::kill(pid_t(sim.pid()), SIGSTOP);
    QTRY_VERIFY_WITH_TIMEOUT(w.stateLabel()->text().contains(QStringLiteral("无响应")), 20000);
    save(w, QStringLiteral("no-response.png"));
    ::kill(pid_t(sim.pid()), SIGCONT);
}

QTEST_MAIN(TstSingleMeterScreens)
#include "tst_singlemeter_screens.moc"
