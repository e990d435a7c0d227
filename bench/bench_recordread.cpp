// The full 900-record read against the meter simulator on loopback, with and without
// harmonics: the program's procedure (the real main window, offscreen) against a
// minimal client that runs the same plan on a bare socket, each request written from
// the previous reply and the same 300 ms waits after each page switch. The client is
// the protocol floor; the ratio shows what the procedure adds of its own.
//
//   QT_QPA_PLATFORM=offscreen bench_recordread [rounds]     (default 1)

#include "windowrecordread.h"
#include "recordreadplan.h"
#include "rtuframe.h"
#include "lt5560.h"
#include "userprompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRecords = 900;
constexpr int kPageSettleMs = 300;
constexpr double kTarget = 1.10;
constexpr int kStartTimeoutMs = 20000;

// The plan on a bare socket: page 1, header, first record, then switch, wait, read-back
// and the ranges page by page, and page 0 at the end. Nothing is decoded.
class MinimalClient : public QObject
{
public:
    double run(quint16 port, bool harmonics)
    {
        const RecordLayout layout = LT5560().recordLayout();
        const RecordRing ring = recordRing(layout, kRecords);
        m_ops = planRecordOps(layout, recordReadSegments(layout, harmonics), ring);
        m_first = layout.firstRecordRegister;
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!m_socket.waitForConnected(kStartTimeoutMs))
            return -1;
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        QElapsedTimer clock;
        clock.start();
        m_step = 0;
        send(buildWriteRequest(1, 0, {0, 1}), 8, [this] {
            QTimer::singleShot(kPageSettleMs, this, [this] {
                send(buildReadRequest(1, 0, 6), 17, [this] {
                    send(buildReadRequest(1, m_first, kRecordReadChunk), 5 + 2 * kRecordReadChunk, [this] { next(); });
                });
            });
        });
        m_loop.exec();
        return clock.nsecsElapsed() / 1e9;
    }

private:
    void send(const QByteArray& frame, int expected, std::function<void()> then)
    {
        m_expected = expected;
        m_then = std::move(then);
        m_buffer.clear();
        m_socket.write(frame);
    }

    void onReadyRead()
    {
        m_buffer += m_socket.readAll();
        if (m_buffer.size() < m_expected)
            return;
        const RegisterVector words = decodeRegisters(m_buffer.left(m_expected));
        m_page.append(words);
        auto then = std::move(m_then);
        then();
    }

    void next()
    {
        if (m_step >= m_ops.size()) {
            send(buildWriteRequest(1, 0, {0, 0}), 8, [this] { m_loop.quit(); });
            return;
        }
        const RecordOp op = m_ops.at(m_step++);
        if (op.kind == RecordOp::SwitchPage) {
            m_page.clear();
            m_page.reserve(op.registerCount);
            send(buildWriteRequest(1, 0, uint32ToRegisters(quint32(op.page))), 8, [this] {
                QTimer::singleShot(kPageSettleMs, this, [this] { send(buildReadRequest(1, 0, 2), 9, [this] { next(); }); });
            });
            return;
        }
        send(buildReadRequest(1, quint16(m_first + op.offset), quint16(op.count)), 5 + 2 * op.count,
             [this] { next(); });
    }

    QTcpSocket m_socket;
    QEventLoop m_loop;
    QVector<RecordOp> m_ops;
    int m_step = 0;
    quint16 m_first = 0;
    int m_expected = 0;
    QByteArray m_buffer;
    RegisterVector m_page;
    std::function<void()> m_then;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 1;
    UserPrompt::setPromptHandler([](QWidget*, const UserPrompt::Prompt&) { return 0; });
    // The program writes its communication log beside itself or in the data folder.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());

    QProcess sim;
    const quint16 port = startRecordSimulator(sim, kRecords);
    if (port == 0) {
        std::fprintf(stderr, "cannot start the simulator in %s\n", qPrintable(benchBinDir()));
        return 1;
    }
    int status = 0;
    for (bool harmonics : {true, false}) {
        double program = 0;
        double client = 0;
        for (int r = 0; r < rounds; ++r) {
            MinimalClient minimal;
            client += minimal.run(port, harmonics);
            program += runWindowRecordRead(port, harmonics, kRecords);
        }
        program /= rounds;
        client /= rounds;
        const double ratio = program / client;
        std::printf("900 records %s harmonics: program %.3f s, minimal client %.3f s, ratio %.3f (target <= %.2f)%s\n",
                    harmonics ? "with" : "without", program, client, ratio, kTarget,
                    ratio <= kTarget ? "" : "  ABOVE TARGET");
        if (ratio > kTarget)
            status = 2;
    }
    sim.kill();
    sim.waitForFinished();
    return status;
}
