// The full 900-record read against the meter simulator on loopback, with and without
// harmonics: the program's procedure (the real main window, offscreen) against a
// minimal client that runs the same plan on a bare socket, each request written from
// the previous reply and the same 300 ms waits after each page switch. The client is
// the protocol floor; the ratio shows what the procedure adds of its own.
//
//   QT_QPA_PLATFORM=offscreen bench_recordread [rounds]     (default 1)

#include "windowrecordread.h"
#include "rawclient.h"
#include "recordreadplan.h"
#include "rtuframe.h"
#include "lt5560.h"
#include "userprompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kRecords = 900;
constexpr int kPageSettleMs = 300;
constexpr double kTarget = 1.03;
constexpr int kStartTimeoutMs = 20000;

// The plan on RawClient's blocking socket: page 1, header, first record, then switch,
// wait, read-back and the ranges page by page, and page 0 at the end. Nothing is decoded.
double runMinimal(quint16 port, bool harmonics)
{
    const RecordLayout layout = LT5560().recordLayout();
    const QVector<RecordOp> ops = planRecordOps(layout, recordReadSegments(layout, harmonics), recordRing(layout, kRecords));
    const auto first = quint16(layout.firstRecordRegister);
    RawClient client;
    if (!client.connectTo(port))
        return -1;
    auto settle = [] {
        const timespec wait{0, long(kPageSettleMs) * 1000000L};
        nanosleep(&wait, nullptr);
    };
    auto switchPage = [&](quint32 page) {
        return client.exchange(RawClient::writeRequest(1, 0, {quint16(page >> 16), quint16(page)}), 8);
    };
    QElapsedTimer clock;
    clock.start();
    bool ok = switchPage(1);
    settle();
    ok = ok && client.exchange(RawClient::readRequest(1, 0, 6), 17)
         && client.exchange(RawClient::readRequest(1, first, kRecordReadChunk), 5 + 2 * kRecordReadChunk);
    for (const RecordOp& op : ops) {
        if (!ok)
            break;
        if (op.kind == RecordOp::SwitchPage) {
            ok = switchPage(quint32(op.page));
            settle();
            ok = ok && client.exchange(RawClient::readRequest(1, 0, 2), 9);
        } else {
            ok = client.exchange(RawClient::readRequest(1, quint16(first + op.offset), quint16(op.count)),
                                 5 + 2 * op.count);
        }
    }
    ok = ok && switchPage(0);
    return ok ? clock.nsecsElapsed() / 1e9 : -1;
}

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
            const double floor = runMinimal(port, harmonics);
            if (floor < 0) {
                std::fprintf(stderr, "the minimal client's read failed\n");
                return 1;
            }
            client += floor;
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
