// The link on a line that drops replies, against a minimal client that waits only the
// reply time-out (three writes at most, nothing else), both against the meter simulator
// with the same seed in this run, so that both meet the same drops:
// - "读取全部" of the 5560's settings (one read per setting, each issued from the reply
//   of the one before, after the page initialisation, the device information read and
//   the first poll that a connect makes, and a pause) with --drop 0.15: the time,
//   target <= 1.3 x the client's;
// - sampling the 5560's four realtime blocks row after row with --drop 0.05: rows per
//   second, target >= 0.8 x the client's.
//
//   bench_badline [seed] [rows]      (default 7 and 60)

#include "modelregistry.h"
#include "paramcodec.h"
#include "rtuframe.h"
#include "tcptransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDefaultSeed = 7;
constexpr int kDefaultRows = 60;
constexpr double kReadAllTarget = 1.3;    // time, link / client
constexpr double kSamplingTarget = 0.8;   // rows per second, link / client
constexpr int kReplyTimeoutMs = 1000;
constexpr int kWrites = 3;
constexpr int kStartWaitMs = 20000;
// Between connecting and "读取全部" a user takes a moment; longer than any wait the
// link keeps after the connect's requests, so that the read starts on a quiet link.
constexpr int kPauseMs = 4500;

struct Read
{
    quint16 start;
    quint16 count;
    bool write = false;   // the page initialisation: 0, 0 to registers 0 and 1
};

std::vector<Read> readAllPlan()
{
    std::vector<Read> plan{{0, 2, true}, {2, 33}};
    // One poll cycle, as the connect starts polling.
    for (const RegisterBlock& b : createProfile(QStringLiteral("5560"))->units())
        plan.push_back({b.start, b.count});
    for (const RegisterDef& def : createProfile(QStringLiteral("5560"))->paramRegisters())
        plan.push_back({def.address, quint16(ParamCodec::isTwoWordType(def.type) ? 2 : 1)});
    return plan;
}

std::vector<Read> samplingPlan(int rows)
{
    std::vector<Read> plan;
    const QVector<RegisterBlock> blocks = createProfile(QStringLiteral("5560"))->units();
    for (int r = 0; r < rows; ++r) {
        for (const RegisterBlock& b : blocks)
            plan.push_back({b.start, b.count});
    }
    return plan;
}

// A request frame, built here apart from the program's codec.
QByteArray frameFor(const Read& r)
{
    QByteArray f;
    auto word = [&](int v) {
        f.append(char(v >> 8));
        f.append(char(v & 0xFF));
    };
    f.append(char(1));
    if (r.write) {
        f.append(char(0x10));
        word(r.start);
        word(r.count);
        f.append(char(2 * r.count));
        for (int i = 0; i < r.count; ++i)
            word(0);
    } else {
        f.append(char(0x03));
        word(r.start);
        word(r.count);
    }
    unsigned crc = 0xFFFF;
    for (char c : f) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    f.append(char(crc & 0xFF));
    f.append(char(crc >> 8));
    return f;
}

class Simulator
{
public:
    quint16 start(const QString& drop, int seed)
    {
        m_sim.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("meter-sim")));
        m_sim.setArguments({QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--port"),
                            QStringLiteral("0"), QStringLiteral("--drop"), drop, QStringLiteral("--seed"),
                            QString::number(seed)});
        m_sim.start();
        const QRegularExpression listening(QStringLiteral("^listening 127\\.0\\.0\\.1:(\\d+)"));
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < kStartWaitMs && m_sim.waitForReadyRead(1000)) {
            while (m_sim.canReadLine()) {
                const auto m = listening.match(QString::fromUtf8(m_sim.readLine()));
                if (m.hasMatch())
                    return quint16(m.captured(1).toUInt());
            }
        }
        return 0;
    }
    ~Simulator()
    {
        m_sim.kill();
        m_sim.waitForFinished();
    }

private:
    QProcess m_sim;
};

struct ClientRun
{
    qint64 ms = -1;
    int timeouts = 0;
};

// Milliseconds for the plan after its first `skip` requests; -1 when it could not run.
ClientRun runClient(quint16 port, const std::vector<Read>& plan, size_t skip)
{
    ClientRun result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return result;
    }
    QElapsedTimer clock;
    char reply[512];
    for (size_t i = 0; i < plan.size(); ++i) {
        if (i == skip) {
            if (skip > 0)
                ::usleep(kPauseMs * 1000);
            clock.start();
        }
        const QByteArray request = frameFor(plan[i]);
        const int expected = plan[i].write ? 8 : 5 + 2 * plan[i].count;
        for (int w = 0; w < kWrites; ++w) {
            if (::send(fd, request.constData(), size_t(request.size()), 0) != request.size()) {
                ::close(fd);
                return result;
            }
            QElapsedTimer since;
            since.start();
            int got = 0;
            while (got < expected) {
                const qint64 left = kReplyTimeoutMs - since.elapsed();
                pollfd p{fd, POLLIN, 0};
                if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                    break;
                const ssize_t n = ::recv(fd, reply + got, sizeof reply - size_t(got), 0);
                if (n <= 0)
                    break;
                got += int(n);
            }
            if (got >= expected)
                break;
            ++result.timeouts;
        }
    }
    result.ms = clock.elapsed();
    ::close(fd);
    return result;
}

struct LinkRun
{
    qint64 ms = -1;
    int settleMs = 0;
    qint64 timeouts = 0;
};

LinkRun runLink(quint16 port, const std::vector<Read>& plan, size_t skip)
{
    LinkRun result;
    TcpTransport link;
    if (!link.connectTo(QStringLiteral("127.0.0.1"), port))
        return result;
    size_t next = 0;
    QElapsedTimer clock;
    QEventLoop loop;
    bool paused = skip == 0;
    std::function<void()> issue = [&] {
        if (next == skip && !paused) {
            paused = true;
            QTimer::singleShot(kPauseMs, &loop, [&] { issue(); });
            return;
        }
        if (next == skip)
            clock.start();
        if (next == plan.size()) {
            loop.quit();
            return;
        }
        const Read& r = plan[next++];
        const QByteArray frame = r.write ? buildWriteRequest(1, r.start, RegisterVector(r.count, 0))
                                         : buildReadRequest(1, r.start, r.count);
        link.request(frame, [&](const QByteArray&) { issue(); }, [&](const QString&) { issue(); });
    };
    issue();
    loop.exec();
    result.ms = clock.elapsed();
    result.settleMs = link.counters().settleMs;
    result.timeouts = link.counters().timeouts;
    return result;
}

struct Pair
{
    ClientRun client;
    LinkRun link;
};

Pair runPair(const QString& drop, int seed, const std::vector<Read>& plan, size_t skip)
{
    Pair p;
    {
        Simulator sim;
        const quint16 port = sim.start(drop, seed);
        if (port != 0)
            p.client = runClient(port, plan, skip);
    }
    Simulator sim;
    const quint16 port = sim.start(drop, seed);
    if (port != 0)
        p.link = runLink(port, plan, skip);
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seed = argc > 1 ? atoi(argv[1]) : kDefaultSeed;
    const int rows = argc > 2 ? std::max(1, atoi(argv[2])) : kDefaultRows;

    const std::vector<Read> readAll = readAllPlan();
    const size_t connectRequests = readAll.size() - createProfile(QStringLiteral("5560"))->paramRegisters().size();
    const Pair a = runPair(QStringLiteral("0.15"), seed, readAll, connectRequests);
    const Pair b = runPair(QStringLiteral("0.05"), seed, samplingPlan(rows), 0);
    if (a.client.ms < 0 || a.link.ms < 0 || b.client.ms < 0 || b.link.ms < 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    const double readAllRatio = double(a.link.ms) / double(std::max<qint64>(1, a.client.ms));
    const double clientRows = rows * 1000.0 / double(std::max<qint64>(1, b.client.ms));
    const double linkRows = rows * 1000.0 / double(std::max<qint64>(1, b.link.ms));
    const double rowsRatio = linkRows / clientRows;
    std::printf("5560 on a line that drops replies, seed %d\n", seed);
    std::printf("read all (%d settings, --drop 0.15): minimal client %.2f s (%d time-outs; baseline), link %.2f s "
                "(%lld time-outs, settle %d ms)\n",
                int(readAll.size() - connectRequests), a.client.ms / 1000.0, a.client.timeouts, a.link.ms / 1000.0,
                a.link.timeouts, a.link.settleMs);
    std::printf("figure: %.3f (link / client time), target <= %.2f, ratio to target %.2f %s\n", readAllRatio,
                kReadAllTarget, readAllRatio / kReadAllTarget, readAllRatio <= kReadAllTarget ? "(met)" : "(NOT met)");
    std::printf("sampling (%d rows of 4 blocks, --drop 0.05): minimal client %.2f rows/s (%d time-outs; baseline), "
                "link %.2f rows/s (%lld time-outs, settle %d ms)\n",
                rows, clientRows, b.client.timeouts, linkRows, b.link.timeouts, b.link.settleMs);
    std::printf("figure: %.3f (link / client rows per second), target >= %.2f, ratio to target %.2f %s\n", rowsRatio,
                kSamplingTarget, rowsRatio / kSamplingTarget, rowsRatio >= kSamplingTarget ? "(met)" : "(NOT met)");
    return 0;
}
