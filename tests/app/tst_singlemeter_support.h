#pragma once

// Shared by the single-meter integration tests: the meter simulator as a child
// process, a register read of our own on a second connection, and a main window
// whose dialogs, status messages and link logs are recorded.

#include "catalog.h"
#include "linkrecorder.h"
#include "mainwindow.h"
#include "procedure.h"
#include "metriccell.h"
#include "parampanel.h"
#include "realtimepanel.h"
#include "rtuframe.h"
#include "serialtransport.h"
#include "simprocess.h"
#include "tcptransport.h"
#include "testenv.h"
#include "userprompt.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace SingleMeter {

// Generous: CI may run the suite on two loaded cores, and under the sanitizers.
constexpr int kSequenceTimeoutMs = 40000;
constexpr int kOwnReadTimeoutMs = 3000;

// The meter simulator, started with --verbose so that every request it serves shows
// up as one line on its stderr.
class Simulator
{
public:
    bool start(const QStringList& args)
    {
        return m_sim.start(args + QStringList{QStringLiteral("--verbose")});
    }

    quint16 port() const { return m_sim.port(); }
    qint64 pid() { return m_sim.process().processId(); }

    // Every request line logged so far.
    QStringList requests()
    {
        m_stderr += m_sim.process().readAllStandardError();
        QStringList lines;
        const QList<QByteArray> raw = m_stderr.split('\n');
        for (const QByteArray& l : raw) {
            if (l.contains(" fn 0x"))
                lines << QString::fromUtf8(l.mid(l.indexOf("slave ")));
        }
        return lines;
    }

private:
    SimProcess m_sim;
    QByteArray m_stderr;
};

inline QString readLine(int start, int count)
{
    return QStringLiteral("slave 1 fn 0x03 start 0x%1 count %2")
        .arg(start, 4, 16, QLatin1Char('0'))
        .arg(count);
}

inline QString writeLine(int start, int count)
{
    return QStringLiteral("slave 1 fn 0x10 start 0x%1 count %2")
        .arg(start, 4, 16, QLatin1Char('0'))
        .arg(count);
}

inline int countStartingWith(const QStringList& lines, const QString& prefix)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.startsWith(prefix) ? 1 : 0;
    return n;
}

// A read of our own on a second connection, to compare with what the window shows.
inline RegisterVector readRegisters(quint16 port, quint16 start, quint16 count)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(kOwnReadTimeoutMs))
        return {};
    socket.write(buildReadRequest(1, start, count));
    QByteArray reply;
    const int expected = 5 + 2 * count;
    while (reply.size() < expected && socket.waitForReadyRead(kOwnReadTimeoutMs))
        reply += socket.readAll();
    return reply.size() >= expected ? decodeRegisters(reply.left(expected)) : RegisterVector();
}

// The window under test, with every dialog answered at once and recorded.
class Window
{
public:
    Window()
    {
        UserPrompt::setPromptHandler([this](QWidget*, const UserPrompt::Prompt& p) {
            prompts.append(p);
            return 0;
        });
        window = std::make_unique<MainWindow>();
        QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window.get(),
                         [this](const QString& text) {
                             if (!text.isEmpty())
                                 statuses << text;
                         });
        tcpLog = std::make_unique<LinkRecorder>(window->findChild<TcpTransport*>());
        serialLog = std::make_unique<LinkRecorder>(window->findChild<SerialTransport*>());
        window->show();
    }

    ~Window()
    {
        tcpLog.reset();
        serialLog.reset();
        window.reset();
        UserPrompt::setPromptHandler({});
    }

    template <typename T> T* child(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* connectButton() const { return child<QPushButton>("primaryBtn"); }
    QLabel* stateLabel() const { return child<QLabel>("connStateLabel"); }
    RealtimePanel* realtime() const { return window->findChild<RealtimePanel*>(); }
    ParamPanel* params() const { return window->findChild<ParamPanel*>(); }
    QTableWidget* paramTable() const { return params()->findChild<QTableWidget*>(); }
    Transport* link() const { return window->currentLink(); }

    void selectModel(const QString& model) { child<QComboBox>("modelCombo")->setCurrentText(model); }

    void connectTcp(const QString& model, quint16 port, const QString& host = QStringLiteral("127.0.0.1"))
    {
        selectModel(model);
        child<QComboBox>("linkModeCombo")->setCurrentIndex(1);
        child<QLineEdit>("ipEdit")->setText(host);
        child<QSpinBox>("netPortSpin")->setValue(port);
        connectButton()->click();
    }

    void connectSerial(const QString& model, const QString& device)
    {
        selectModel(model);
        child<QComboBox>("linkModeCombo")->setCurrentIndex(0);
        auto* ports = child<QComboBox>("portCombo");
        ports->addItem(device + QStringLiteral(" - pty"));
        ports->setCurrentIndex(ports->count() - 1);
        child<QComboBox>("baudCombo")->setCurrentText(QStringLiteral("115200"));
        connectButton()->click();
    }

    bool waitForStatus(const QString& text, int timeoutMs = kSequenceTimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!statuses.contains(text) && clock.elapsed() < timeoutMs)
            QTest::qWait(20);
        return statuses.contains(text);
    }

    // No procedure holds the link: connecting to a meter of several units starts a
    // harmonic read, and another procedure started meanwhile is refused.
    bool waitForIdle(int timeoutMs = kSequenceTimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        auto idle = [this] { return !window->session()->exclusive() && !window->session()->isInitialising(); };
        while (!idle() && clock.elapsed() < timeoutMs)
            QTest::qWait(20);
        return idle();
    }

    QString infoText() const { return child<QLabel>("infoBar")->text(); }

    // Every tile that stands for a register, by register name, in the order of regs.
    QList<MetricCell*> tiles() const { return realtime()->findChildren<MetricCell*>(); }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<LinkRecorder> tcpLog;
    std::unique_ptr<LinkRecorder> serialLog;
    QList<UserPrompt::Prompt> prompts;
    QStringList statuses;
};

inline QString tileValue(MetricCell* cell)
{
    return cell->valueText();
}

} // namespace SingleMeter
