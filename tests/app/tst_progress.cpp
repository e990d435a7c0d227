#include "tst_harmonics_support.h"

#include "harmonicread.h"
#include "modelregistry.h"
#include "paramaccess.h"
#include "paramreadall.h"
#include "paramwritechanged.h"

#include <QProgressBar>

using namespace SingleMeter;
using namespace HarmonicTest;

// The long procedures against a meter that answers slowly: their progress rises on the
// page, a cancel mid-way ends them as cancelled with nothing partial shown as complete,
// and the link serves the next procedure.
namespace {
constexpr int kWaitMs = 40000;
// Slow enough that a cancel lands mid-way, fast enough for a short suite.
const QString kDelayMs = QStringLiteral("15");
const QString kModel = QStringLiteral("5120A");

bool writeRegisters(quint16 port, quint16 start, const RegisterVector& words)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(kOwnReadTimeoutMs))
        return false;
    socket.write(buildWriteRequest(1, start, words));
    QByteArray reply;
    while (reply.size() < 8 && socket.waitForReadyRead(kOwnReadTimeoutMs))
        reply += socket.readAll();
    return reply.size() >= 8 && quint8(reply.at(1)) == 0x10;
}

float meterFloat(quint16 port, quint16 addr)
{
    const RegisterVector words = readRegisters(port, addr, 2);
    return words.size() == 2 ? registerFloat(words, 0) : -1.0f;
}

// Progress reports as the spy saw them: never falling, and within their total.
void verifyRising(const QSignalSpy& spy)
{
    int last = -1;
    for (const QList<QVariant>& args : spy) {
        const int done = args.at(0).toInt();
        const int total = args.at(1).toInt();
        QVERIFY2(done >= last && done <= total, qPrintable(QStringLiteral("%1/%2 after %3").arg(done).arg(total).arg(last)));
        last = done;
    }
}

bool waitForProgress(QSignalSpy& spy, int atLeast)
{
    QElapsedTimer clock;
    clock.start();
    while ((spy.isEmpty() || spy.last().at(0).toInt() < atLeast) && clock.elapsed() < kWaitMs)
        spy.wait(1000);
    return !spy.isEmpty() && spy.last().at(0).toInt() >= atLeast;
}

Procedure::Outcome outcomeOf(const QSignalSpy& finished)
{
    return finished.last().at(0).value<Procedure::Outcome>();
}
} // namespace

class TstProgress : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readAllProgressCancelAndStale();
    void writeChangedCancelKeepsUnwrittenEdits();
    void harmonicProgressCancelAndStatus();

private:
    void connectMeter();
    QWidget* paramPage() const { return m_window->params(); }
    template <typename T> T* paramChild(const char* name) const
    {
        return paramPage()->findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<Simulator> m_sim;
    std::unique_ptr<Window> m_window;
};

void TstProgress::init()
{
    m_sim = std::make_unique<Simulator>();
    QVERIFY(m_sim->start({"--port", "0", "--model", kModel, "--delay", kDelayMs}));
    m_window = std::make_unique<Window>();
    connectMeter();
}

void TstProgress::cleanup()
{
    m_window.reset();
    m_sim.reset();
}

void TstProgress::connectMeter()
{
    m_window->connectTcp(kModel, m_sim->port());
    QVERIFY(m_window->waitForStatus(QStringLiteral("设备信息读取完成")));
    QVERIFY(m_window->waitForIdle());
}

void TstProgress::readAllProgressCancelAndStale()
{
    ParamReadAll* readAll = m_window->window->session()->params()->readAll();
    QSignalSpy progress(readAll, &ParamReadAll::progress);
    QSignalSpy finished(readAll, &Procedure::finished);
    auto* bar = paramChild<QProgressBar>("paramProgress");
    auto* cancel = paramChild<QPushButton>("paramCancelBtn");
    auto* readAllBtn = paramChild<QPushButton>("readAllBtn");
    auto* runLabel = paramChild<QLabel>("paramRunLabel");
    QVERIFY(bar && cancel && readAllBtn && runLabel);
    QVERIFY(!bar->isVisibleTo(paramPage()) && !cancel->isVisibleTo(paramPage()));
    QTableWidget* table = m_window->paramTable();
    const int rows = table->rowCount();
    const QVector<quint16> addrs = m_window->params()->addresses();

    // A whole read: the bar shows while it runs and rises to every row.
    readAllBtn->click();
    QVERIFY(bar->isVisibleTo(paramPage()) && cancel->isVisibleTo(paramPage()) && !readAllBtn->isEnabled());
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(outcomeOf(finished), Procedure::Outcome::Done);
    verifyRising(progress);
    QCOMPARE(progress.last().at(0).toInt(), rows);
    QCOMPARE(progress.last().at(1).toInt(), rows);
    QVERIFY(progress.size() > rows / 2);   // reported along the way, not only at the end
    QVERIFY(!bar->isVisibleTo(paramPage()) && !cancel->isVisibleTo(paramPage()) && readAllBtn->isEnabled());
    QCOMPARE(runLabel->text(), QStringLiteral("读取全部完成: 成功 %1 行, 失败 0 行").arg(rows));

    // The last row changes on the meter; a read cancelled early does not reach it.
    const quint16 last = addrs.last();
    const int lastRow = rows - 1;
    const QString before = table->item(lastRow, 1)->text();
    QVERIFY(writeRegisters(m_sim->port(), 0x0082, floatToRegisters(321.5f)));
    QCOMPARE(m_window->params()->isStale(last), false);

    progress.clear();
    finished.clear();
    readAllBtn->click();
    QVERIFY(waitForProgress(progress, 3));
    cancel->click();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(outcomeOf(finished), Procedure::Outcome::Cancelled);
    verifyRising(progress);
    const int read = progress.last().at(0).toInt();
    QVERIFY2(read >= 3 && read < rows, qPrintable(QString::number(read)));
    QCOMPARE(runLabel->text(), QStringLiteral("读取全部已取消: 成功 %1 行, 失败 0 行, 未读 %2 行").arg(read).arg(rows - read));
    QVERIFY(!bar->isVisibleTo(paramPage()) && !cancel->isVisibleTo(paramPage()));
    // Read this time: fresh; the rest keep the earlier value, marked as not read again.
    for (int r = 0; r < rows; ++r)
        QVERIFY2(m_window->params()->isStale(addrs[r]) == (r >= read), qPrintable(QString::number(r)));
    QCOMPARE(table->item(lastRow, 1)->text(), before);
    QVERIFY(table->item(lastRow, 1)->toolTip().contains(QStringLiteral("本次读取未更新")));

    // The link serves the next request: the changed row reads what the meter holds now.
    const int alarmRow = int(addrs.indexOf(0x0082));
    QVERIFY(alarmRow >= read);
    QVERIFY(m_window->params()->isStale(0x0082));
    table->setCurrentCell(alarmRow, 1);
    for (QPushButton* b : paramPage()->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("读取本行"))
            b->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->params()->isStale(0x0082), kWaitMs);
    QCOMPARE(table->item(alarmRow, 1)->text(), QStringLiteral("321.5"));
}

void TstProgress::writeChangedCancelKeepsUnwrittenEdits()
{
    // Alarm limits: harmless to write, and each a float of its own.
    const QVector<quint16> addrs{0x0082, 0x0084, 0x0088, 0x008A, 0x008E, 0x0090, 0x0094, 0x0096, 0x009A, 0x009C};
    ParamPanel* page = m_window->params();
    for (int i = 0; i < addrs.size(); ++i)
        page->setEditedValue(addrs[i], QString::number(200 + i));
    ParamWriteChanged* writer = m_window->window->session()->params()->writeChanged();
    QSignalSpy progress(writer, &ParamWriteChanged::progress);
    QSignalSpy finished(writer, &Procedure::finished);
    paramChild<QPushButton>("writeChangedBtn")->click();
    QVERIFY(paramChild<QProgressBar>("paramProgress")->isVisibleTo(paramPage()));
    QVERIFY(waitForProgress(progress, 2));
    paramChild<QPushButton>("paramCancelBtn")->click();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(outcomeOf(finished), Procedure::Outcome::Cancelled);
    verifyRising(progress);
    const int written = progress.last().at(0).toInt();
    QVERIFY2(written >= 2 && written < addrs.size(), qPrintable(QString::number(written)));
    QCOMPARE(paramChild<QLabel>("paramRunLabel")->text(),
             QStringLiteral("写入已修改已取消: 已写入 %1 行, 仪表拒绝 0 行, 失败 0 行, 未写 %2 行")
                 .arg(written)
                 .arg(addrs.size() - written));
    // The meter holds what was written and nothing else; an unwritten row stays edited.
    for (int i = 0; i < addrs.size(); ++i) {
        const bool sent = i < written;
        QCOMPARE(page->isEdited(addrs[i]), !sent);
        QCOMPARE(meterFloat(m_sim->port(), addrs[i]) == float(200 + i), sent);
    }

    // The rest go with the next "写入已修改".
    finished.clear();
    paramChild<QPushButton>("writeChangedBtn")->click();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(outcomeOf(finished), Procedure::Outcome::Done);
    for (int i = 0; i < addrs.size(); ++i) {
        QVERIFY(!page->isEdited(addrs[i]));
        QCOMPARE(meterFloat(m_sim->port(), addrs[i]), float(200 + i));
    }
}

void TstProgress::harmonicProgressCancelAndStatus()
{
    HarmonicRead* read = m_window->window->session()->harmonicRead();
    QSignalSpy progress(read, &HarmonicRead::progress);
    QSignalSpy finished(read, &Procedure::finished);
    auto* bar = pageChild<QProgressBar>(*m_window, "harmProgress");
    auto* cancel = pageChild<QPushButton>(*m_window, "harmCancelBtn");
    QVERIFY(bar && cancel);
    const QString lockNotice = QStringLiteral("正在读取谐波...  (读取期间仪表锁定, 实时数据暂停刷新)");

    // A whole read: one step per request the meter served, from the lock to the release.
    m_sim->requests();
    const int before = m_sim->requests().size();
    pageChild<QPushButton>(*m_window, "primaryBtn")->click();
    QVERIFY(bar->isVisibleTo(panel(*m_window)) && cancel->isVisibleTo(panel(*m_window)));
    QCOMPARE(m_window->window->statusBar()->currentMessage(), lockNotice);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(outcomeOf(finished), Procedure::Outcome::Done);
    verifyRising(progress);
    const int total = progress.last().at(1).toInt();
    QCOMPARE(progress.last().at(0).toInt(), total);
    const QStringList served = m_sim->requests().mid(before);
    int lock = -1;
    int release = -1;
    for (int i = 0; i < served.size(); ++i) {
        if (served[i].startsWith(writeLine(0, 2)))
            (lock < 0 ? lock : release) = i;
    }
    QVERIFY(lock >= 0 && release > lock);
    // Nothing else uses the link meanwhile, so every request between lock and release is the read's.
    QCOMPARE(total, release - lock + 1);
    QVERIFY(total > 10);
    QVERIFY(!bar->isVisibleTo(panel(*m_window)) && !cancel->isVisibleTo(panel(*m_window)));
    // The lock is over: its notice goes with it, not seconds later.
    QVERIFY(m_window->window->statusBar()->currentMessage() != lockNotice);
    QCOMPARE(pageStatus(*m_window), kComplete);

    // Cancelled among the waveform chunks: the ratios stay, no waveform with missing
    // points is drawn, and the meter gets its release.
    progress.clear();
    finished.clear();
    const int sentBefore = m_sim->requests().size();
    pageChild<QPushButton>(*m_window, "primaryBtn")->click();
    QVERIFY(waitForProgress(progress, 6));
    cancel->click();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(outcomeOf(finished), Procedure::Outcome::Cancelled);
    QVERIFY(progress.last().at(0).toInt() < total);
    QCOMPARE(pageStatus(*m_window), QStringLiteral("已取消, 只显示已读到的部分"));
    QVERIFY(m_window->window->statusBar()->currentMessage() != lockNotice);
    QTRY_COMPARE_WITH_TIMEOUT(countStartingWith(m_sim->requests().mid(sentBefore), writeLine(0, 2)), 2, kWaitMs);
    QCOMPARE(pageChild<QTableWidget>(*m_window, "harmTable")->rowCount(), 50);
    QVERIFY(pageChild<WaveformView>(*m_window, "harmCurrentWave")->current().isEmpty());
    QVERIFY(!bar->isVisibleTo(panel(*m_window)) && !cancel->isVisibleTo(panel(*m_window)));

    // The next read runs whole.
    finished.clear();
    pageChild<QPushButton>(*m_window, "primaryBtn")->click();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(outcomeOf(finished), Procedure::Outcome::Done);
    QCOMPARE(pageStatus(*m_window), kComplete);
}

QTEST_MAIN(TstProgress)
#include "tst_progress.moc"
