/*
 * Tests the frames pane and the link counters window, with the link's own log as the reference.
 * Three tests open the main window against a simulator, wait until enough lines of a kind have
 * been logged, and then compare what the widgets show with the log held in w.tcpLog. The fourth
 * drives a bare FramesPane with numbered lines, so that its row limit and pause can be checked
 * exactly without a link. Where a test compares part of the log, the size noted beforehand marks
 * its start.
 */
#include "tst_singlemeter_support.h"

#include "framelogmodel.h"
#include "framespane.h"
#include "linkcountersdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDockWidget>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace SingleMeter;

// The frames pane of the main window and the counters window, against the simulator.
class TstFramesPane : public QObject
{
    Q_OBJECT
private slots:
    void linesFollowTheLink();
    void errorFilterCopyAndSave();
    void lineBoundAndPause();
    void countersWindow();
};

namespace {
constexpr int kWaitMs = 20000;

FramesPane* pane(Window& w)
{
    return w.window->findChild<FramesPane*>();
}

QStringList texts(FrameLogModel* model)
{
    QStringList lines;
    for (int r = 0; r < model->rowCount(); ++r)
        lines << model->line(r).text;
    return lines;
}

// The text of "HH:mm:ss.zzz text" lines, without the time.
QStringList withoutTimes(const QStringList& lines)
{
    QStringList out;
    // The time takes 12 characters and the space one: mid(13) of "12:34:56.789 [发] 01" is "[发]
    // 01".
    for (const QString& l : lines)
        out << l.mid(13);
    return out;
}
} // namespace

void TstFramesPane::linesFollowTheLink()
{
    Simulator sim;
    QVERIFY(sim.start({"--model", "5340A", "--port", "0"}));
    Window w;
    auto* dock = w.window->findChild<QDockWidget*>(QStringLiteral("framesDock"));
    QVERIFY(dock->isHidden());
    const int page = w.child<QStackedWidget>("pageStack")->currentIndex();
    w.child<QToolButton>("framesBtn")->click();
    QVERIFY(dock->isVisible());
    QCOMPARE(w.child<QStackedWidget>("pageStack")->currentIndex(), page);

    // Taken after the pane is opened and before the link starts, so the lines from here on are
    // those the pane should hold.
    const int before = w.tcpLog->logs.size();
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QTRY_VERIFY2_WITH_TIMEOUT(w.tcpLog->logsStartingWith(QStringLiteral("[收] 01 03")) >= 4, qPrintable(w.tcpLog->logs.join("\n")), kWaitMs);
    // Every line the link logged, in order, and nothing else.
    QCOMPARE(texts(pane(w)->model()), w.tcpLog->logs.mid(before));
    const FrameLine& first = pane(w)->model()->line(0);
    QCOMPARE(first.entry.tag, QStringLiteral("发"));
    QCOMPARE(first.entry.frame, QStringLiteral("01 10 00 00 00 02 04 00 00 00 00 F3 AF"));
    QCOMPARE(pane(w)->model()->index(0, FrameLogModel::DirectionColumn).data().toString(), QStringLiteral("发送"));

    // Closed, it takes nothing, while the link goes on.
    w.child<QToolButton>("framesBtn")->click();
    QVERIFY(dock->isHidden());
    const int rows = pane(w)->model()->rowCount();
    const int logged = w.tcpLog->logs.size();
    // Four more logged lines show that the link is still running; without that wait an unchanged
    // row count would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logs.size() >= logged + 4, kWaitMs);
    QCOMPARE(pane(w)->model()->rowCount(), rows);
}

void TstFramesPane::errorFilterCopyAndSave()
{
    Simulator sim;
    QVERIFY(sim.start({"--model", "5340A", "--port", "0", "--seed", "5", "--exception-rate", "0.4",
                       "--corrupt", "0.2"}));
    Window w;
    w.child<QToolButton>("framesBtn")->click();
    const int before = w.tcpLog->logs.size();
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logsStartingWith(QStringLiteral("[拒收]")) >= 4, kWaitMs);
    // Pausing holds the rows still, since the same list is compared with the view, the clipboard
    // and the saved file in turn.
    pane(w)->findChild<QPushButton*>(QStringLiteral("pauseBtn"))->click();
    QStringList errors;
    for (const QString& l : w.tcpLog->logs.mid(before)) {
        // An error line is whatever is neither sent nor received, which takes in rejected frames
        // and other messages alike.
        if (!l.startsWith(QStringLiteral("[发]")) && !l.startsWith(QStringLiteral("[收]")))
            errors << l;
    }
    pane(w)->findChild<QCheckBox*>(QStringLiteral("errorsOnlyBox"))->setChecked(true);
    QCOMPARE(withoutTimes(pane(w)->shownLines()), errors);
    const FrameLine bad = [&] {
        // The loop has no upper bound of its own: it relies on the wait above, which saw at least
        // four rejected lines logged while the pane was open.
        for (int r = 0;; ++r) {
            if (pane(w)->model()->line(r).text.startsWith(QStringLiteral("[拒收]")))
                return pane(w)->model()->line(r);
        }
    }();
    QVERIFY(bad.entry.reason == QStringLiteral("CRC 校验失败") || bad.entry.reason.startsWith(QStringLiteral("仪表返回异常码")));

    pane(w)->findChild<QPushButton*>(QStringLiteral("copyBtn"))->click();
    QCOMPARE(withoutTimes(QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)), errors);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.txt"));
    // The handler answers in place of the file dialog. It refers to the local path, so it is
    // removed again straight after the click.
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest&) { return path; });
    pane(w)->findChild<QPushButton*>(QStringLiteral("saveBtn"))->click();
    UserPrompt::setSaveHandler({});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(withoutTimes(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)), errors);
}

void TstFramesPane::lineBoundAndPause()
{
    FramesPane p;
    const int total = 3 * kMaxFrameLines + 17;
    for (int i = 0; i < total; ++i)
        p.appendLogText(i, QStringLiteral("[发] %1").arg(i));
    QCOMPARE(p.model()->rowCount(), kMaxFrameLines);
    QCOMPARE(p.model()->line(0).text, QStringLiteral("[发] %1").arg(total - kMaxFrameLines));
    QCOMPARE(p.model()->line(kMaxFrameLines - 1).text, QStringLiteral("[发] %1").arg(total - 1));

    // Paused, the view stands still; the lines held come in on resume, within the bound.
    auto* pause = p.findChild<QPushButton*>(QStringLiteral("pauseBtn"));
    pause->click();
    for (int i = 0; i < 10; ++i)
        p.appendLogText(i, QStringLiteral("[错误] 响应超时 %1").arg(i));
    QCOMPARE(p.model()->line(kMaxFrameLines - 1).text, QStringLiteral("[发] %1").arg(total - 1));
    pause->click();
    QCOMPARE(p.model()->rowCount(), kMaxFrameLines);
    QCOMPARE(p.model()->line(kMaxFrameLines - 1).text, QStringLiteral("[错误] 响应超时 9"));
    p.findChild<QCheckBox*>(QStringLiteral("errorsOnlyBox"))->setChecked(true);
    // The ten held lines have pushed out the ten oldest rows; they are the only errors in the
    // model, so the filter leaves ten.
    QCOMPARE(p.shownLines().size(), 10);
}

void TstFramesPane::countersWindow()
{
    Simulator sim;
    QVERIFY(sim.start({"--model", "5340A", "--port", "0"}));
    Window w;
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logsStartingWith(QStringLiteral("[收] 01 03")) >= 4, kWaitMs);
    QTest::mouseClick(w.stateLabel(), Qt::LeftButton);
    auto* dialog = w.window->findChild<LinkCountersDialog*>();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(!dialog->isModal());
    // Brings the figures up to date now, so that they and the log counts below are taken at the
    // same moment.
    dialog->refresh();
    const QStringList values = dialog->valueTexts();
    const int sent = w.tcpLog->logsStartingWith(QStringLiteral("[发]"));
    const int received = w.tcpLog->logsStartingWith(QStringLiteral("[收]"));
    // Nothing between the last log line and this read: the counts agree with the log.
    QCOMPARE(values.at(0).toInt() + values.at(6).toInt(), sent);
    QCOMPARE(values.at(1).toInt(), received);
    QVERIFY(values.at(7).endsWith(QStringLiteral(" ms")));
    // Four prompt replies and no late one: the shortest wait after an unanswered request.
    QCOMPARE(values.at(10), QStringLiteral("100 ms"));
    dialog->findChild<QPushButton*>(QStringLiteral("resetCountersBtn"))->click();
    // After the reset, rows 0 to 6 are counts back at zero, while row 7, a time in ms before,
    // shows dashes instead of a number.
    for (int r = 0; r < 7; ++r)
        QCOMPARE(dialog->valueTexts().at(r), QStringLiteral("0"));
    QCOMPARE(dialog->valueTexts().at(7), QStringLiteral("--"));
}

QTEST_MAIN(TstFramesPane)
#include "tst_framespane.moc"
