// Scale of the multi-meter page over TCP, all on loopback: 100 simulated 5560 meters
// (4 blocks each) polled for a minute, and the concurrent connect of 100 meters of which
// 50 never complete the handshake (a listener whose accept queue is full). The polling
// cost is set against a minimal epoll client that does the same reads in the same run
// (the baseline), with the communication log on as the page has it: the procedure alone,
// then the page itself (offscreen) shown, then hidden.
//   bench_multimeter [seconds]        (default 60, per measurement)
// Prints each figure with its target and the ratio.

#include "commlog.h"
#include "devicesettings.h"
#include "meterdevice.h"
#include "modelregistry.h"
#include "multimeterpanel.h"
#include "multimetersession.h"
#include "rtuframe.h"
#include "tcptransport.h"
#include "userprompt.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMeters = 100;
constexpr int kBlackholeMeters = 50;
constexpr double kCpuTargetPercent = 5.0;
constexpr double kCpuTargetRatio = 2.0;   // the session against the epoll client
constexpr double kConnectTargetS = 1.5;
// Used only by the epoll client below; the session's own polling runs on its own period and is
// followed here through pollCycle().
constexpr int kPollPeriodMs = 1000;

// User plus system time of this whole process, all threads included. Callers take the difference
// of two readings. The simulator is a child process, so its work is not counted.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// listen(fd, 0) with its one queue place taken: every further SYN is dropped.
quint16 blackholePort(int* listener, int* filler)
{
    *listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free one at bind; getsockname then writes it into
    // this same structure.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(*listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(*listener, 0);
    socklen_t len = sizeof a;
    ::getsockname(*listener, reinterpret_cast<sockaddr*>(&a), &len);
    *filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ::fcntl(*filler, F_SETFL, O_NONBLOCK);
    ::connect(*filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The non-blocking connect returns before the handshake ends, so wait for writability, at most
    // 5 s. Only when the filler's connection is in place is the queue full and the port fit to
    // hand out.
    pollfd p{*filler, POLLOUT, 0};
    ::poll(&p, 1, 5000);
    // Returned in host byte order, as the meters' port fields expect. The caller must keep both
    // descriptors open for as long as the port has to stay unresponsive, and close them
    // afterwards.
    return ntohs(a.sin_port);
}

// Returns when the condition holds or the time is up, without telling which, so a caller that
// cares must test its condition again.
void waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A blocking event loop, so that waiting itself costs no CPU.
    QEventLoop loop;
    QTimer check;
    // The condition is looked at every 20 ms, so a duration measured around this call can come out
    // up to about that much too long.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(20);
    // With the loop as context object, a timeout still pending when the function returns is
    // dropped together with the loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
}

// The ratio is figure over target: a connect time of 0.75 s against 1.5 s prints 0.500. For times
// and CPU lower is better; for the fraction of complete cycles 1.000 is the goal.
void report(const char* what, double figure, double target, const char* unit)
{
    std::printf("%-52s %10.3f %s   target %.3f %s   ratio %.3f\n", what, figure, unit, target, unit, figure / target);
}

// The baseline: every meter on a plain non-blocking socket, one epoll set for all, once a
// second the block reads of each meter one after the other; replies only counted.
struct EpollResult
{
    double cpuPercent = 0;
    // Counts meter cycles, not rounds: 100 meters polled once a second for 60 s give at most 6000.
    int cycles = 0;
};

EpollResult runEpollClient(const QVector<quint16>& ports, const QVector<RegisterBlock>& blocks, int seconds)
{
    struct Conn
    {
        int fd = -1;
        int next = 0;
        // Bytes the current reply must reach, and below it those received so far. A connection has
        // one request outstanding at a time, so a single buffer per meter is enough.
        int expected = 0;
        int have = 0;
        bool busy = false;
        char buf[512];
    };
    // Built once and shared by all the connections, since each meter is addressed as unit 1 on its
    // own port.
    std::vector<QByteArray> requests;
    for (const RegisterBlock& b : blocks)
        requests.push_back(buildReadRequest(1, b.start, b.count));
    std::vector<Conn> conns(size_t(ports.size()));
    const int ep = ::epoll_create1(0);
    for (int i = 0; i < ports.size(); ++i) {
        Conn& c = conns[size_t(i)];
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(ports.at(i));
        // Connected while still blocking, so every attempt has ended before the clock and the CPU
        // count start; only then is the socket made non-blocking.
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            std::fprintf(stderr, "epoll client: connect %d failed\n", int(ports.at(i)));
        ::fcntl(c.fd, F_SETFL, O_NONBLOCK);
        epoll_event ev{};
        // Level-triggered: bytes left unread are reported again by the next epoll_wait, so one
        // read per event suffices.
        ev.events = EPOLLIN;
        // The index leads back to the connection; the vector keeps its size, so it stays valid for
        // the whole run.
        ev.data.u32 = quint32(i);
        ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
    }
    auto send = [&](Conn& c) {
        const QByteArray& r = requests[size_t(c.next)];
        // Five bytes of framing plus two per register: a block of 48 registers is complete at 5 +
        // 96 = 101 bytes.
        c.expected = 5 + 2 * blocks.at(c.next).count;
        c.have = 0;
        if (::write(c.fd, r.constData(), size_t(r.size())) != r.size())
            std::fprintf(stderr, "epoll client: short write\n");
    };
    EpollResult result;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    qint64 nextTick = 0;
    epoll_event events[128];
    while (wall.elapsed() < qint64(seconds) * 1000) {
        if (wall.elapsed() >= nextTick) {
            // Advanced by a fixed step, not from the current time, so that a late round does not
            // shift the following ones.
            nextTick += kPollPeriodMs;
            for (Conn& c : conns) {
                // A meter still inside its previous cycle skips this round, because a new request
                // would mix its reply with the one awaited.
                if (c.busy)
                    continue;
                c.busy = true;
                c.next = 0;
                send(c);
            }
        }
        // Sleeps until a reply arrives or the next round is due. The clamp to zero matters: a
        // negative timeout would make epoll_wait block without limit.
        const int n = ::epoll_wait(ep, events, 128, int(qMax(qint64(0), nextTick - wall.elapsed())));
        for (int k = 0; k < n; ++k) {
            Conn& c = conns[events[k].data.u32];
            const ssize_t got = ::read(c.fd, c.buf + c.have, sizeof c.buf - size_t(c.have));
            if (got <= 0)
                continue;
            c.have += int(got);
            // A reply may arrive in pieces: after 60 of 101 bytes the rest is appended to the
            // buffer at the next event.
            if (c.have < c.expected)
                continue;
            // The next block is asked for only once the previous one is complete. With four
            // blocks, next goes 0, 1, 2, 3, and reaching 4 ends the meter's cycle.
            if (++c.next < blocks.size()) {
                send(c);
            } else {
                c.busy = false;
                ++result.cycles;
            }
        }
    }
    result.cpuPercent = 100.0 * (cpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
    for (Conn& c : conns)
        ::close(c.fd);
    ::close(ep);
    return result;
}

struct PollResult
{
    double cpuPercent = 0;
};

// Polls for the given time through session's links, once their connect has ended, and
// checks that every cycle had every meter's every block answered.
PollResult measurePolling(MultiMeterSession& session, const char* what, int seconds)
{
    const int blocks = session.profile()->units().size();
    // replies[cycle][meter]
    QHash<int, QVector<int>> replies;
    // Kept so that the counters can be disconnected before returning: they capture local variables
    // by reference, while the session lives on and is measured again when the page is hidden.
    QVector<QMetaObject::Connection> counting;
    for (int i = 0; i < kMeters; ++i) {
        counting << QObject::connect(session.tcpLink(i), &Transport::logMessage, &session, [&, i](const QString& text) {
            // Replies are recognised by this prefix of their log line, so the count depends on the
            // wording of the link's log messages.
            if (!text.startsWith(QStringLiteral("[收]")))
                return;
            // A reply is booked to the cycle running when it arrives. One that comes after the
            // next cycle has begun therefore leaves its own cycle short.
            QVector<int>& row = replies[session.pollCycle()];
            if (row.isEmpty())
                row.resize(kMeters);
            ++row[i];
        });
    }
    // The current cycle may have had replies before counting began, so the first one judged is the
    // next: with cycle 7 running, counting starts at 8.
    const int firstCycle = session.pollCycle() + 1;
    waitUntil([&] { return session.pollCycle() >= firstCycle; }, 5000);
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // The condition never holds, so this runs the event loop, and with it the polling, for the
    // full measuring time.
    waitUntil([] { return false; }, seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const int lastCycle = session.pollCycle() - 1;   // the running cycle may still be under way
    int complete = 0;
    int cycles = 0;
    int late = 0;
    for (int c = firstCycle; c <= lastCycle; ++c) {
        ++cycles;
        // A cycle without any reply has no entry and yields an empty row; value(i) then gives 0
        // and all its meters count as short.
        const QVector<int> row = replies.value(c);
        int answered = 0;
        // The count must match exactly: with four blocks, a meter with three replies is short. A
        // cycle in which 97 meters match adds 3 to the short meter-cycles.
        for (int i = 0; i < kMeters; ++i)
            answered += row.value(i) == blocks ? 1 : 0;
        if (answered == kMeters)
            ++complete;
        else
            late += kMeters - answered;
    }
    for (const QMetaObject::Connection& c : qAsConst(counting))
        QObject::disconnect(c);
    std::printf("polling, %s: %d cycles, %d with every meter answering all %d blocks, %d meter-cycles short, "
                "%d online at the end\n",
                what, cycles, complete, blocks, late, session.onlineCount());
    report("cycles with every online meter answered (fraction)", cycles ? double(complete) / cycles : 0.0, 1.0, "");
    PollResult r;
    r.cpuPercent = 100.0 * cpu / elapsed;
    return r;
}

// Prints the share against its absolute target, then against the epoll client. For example, 4 %
// beside a baseline of 2.5 % is 1.6 x, which is 0.8 of the allowed 2.0.
void reportAgainst(const char* what, double percent, double baseline)
{
    char line[96];
    std::snprintf(line, sizeof line, "CPU share of one core, %s", what);
    report(line, percent, kCpuTargetPercent, "%");
    std::snprintf(line, sizeof line, "%s CPU / epoll client CPU", what);
    std::printf("%-52s %10.3f x   target %.3f x   ratio %.3f\n", line, percent / baseline, kCpuTargetRatio,
                percent / baseline / kCpuTargetRatio);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which loads the platform plugin. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The page's settings go to a folder of this run, never the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;

    QProcess sim;
    sim.start(QDir(QCoreApplication::applicationDirPath()).filePath("meter-sim"),
              {"--meters", QString::number(kMeters), "--port", "0", "--model", "5560"});
    QVector<quint16> ports;
    const QRegularExpression line(QStringLiteral("^listening 127\\.0\\.0\\.1:(\\d+) "));
    waitUntil([&] {
        // Takes whole lines only; a line that has arrived in part waits for a later check. The
        // meters are ready when every one has announced its port.
        while (sim.canReadLine()) {
            const auto m = line.match(QString::fromUtf8(sim.readLine()));
            if (m.hasMatch())
                ports << quint16(m.captured(1).toUInt());
        }
        return ports.size() == kMeters;
    }, 30000);
    if (ports.size() != kMeters) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }

    // Connect time: 50 reachable meters and 50 whose handshake is never answered.
    int listener = -1;
    int filler = -1;
    const quint16 hole = blackholePort(&listener, &filler);
    {
        MultiMeterSession session;
        session.setTcpMode(true);
        session.setProfile(createProfile("5560"));
        QVector<MeterDevice> meters;
        for (int i = 0; i < kMeters; ++i) {
            MeterDevice m;
            m.name = QStringLiteral("M%1").arg(i + 1);
            m.host = QStringLiteral("127.0.0.1");
            // Even indexes get a live simulator port and odd ones the unresponsive one, which
            // makes 50 of each.
            m.port = i % 2 == 0 ? ports.at(i) : hole;
            meters << m;
        }
        bool finished = false;
        int failures = 0;
        // Connected before connectTcp is called, so that the signal is caught however early it
        // comes.
        QObject::connect(&session, &MultiMeterSession::tcpConnectFinished, &session,
                         [&](const QStringList& f) { finished = true; failures = f.size(); });
        QElapsedTimer t;
        t.start();
        session.connectTcp(meters);
        waitUntil([&] { return finished; }, 10000);
        const double s = double(t.nsecsElapsed()) / 1e9;
        std::printf("connect: %d meters, %d online, %d failed\n", kMeters, session.onlineCount(), failures);
        report("connect time, 100 meters of which 50 unreachable", s, kConnectTargetS, "s");
        session.disconnectAll();
    }
    ::close(filler);
    ::close(listener);

    // The session above is already destroyed, so its work does not enter the process-wide CPU time
    // taken as the baseline.
    const EpollResult baseline = runEpollClient(ports, createProfile("5560")->units(), seconds);
    std::printf("epoll client: %d meter cycles in %d s\n", baseline.cycles, seconds);

    // A minute of polling 100 online meters: the procedure alone.
    QVector<MeterDevice> meters;
    for (int i = 0; i < kMeters; ++i) {
        MeterDevice m;
        m.name = QStringLiteral("M%1").arg(i + 1);
        m.host = QStringLiteral("127.0.0.1");
        m.port = ports.at(i);
        meters << m;
    }
    double sessionPercent = 0;
    {
        MultiMeterSession session;
        session.setTcpMode(true);
        session.setProfile(createProfile("5560"));
        bool finished = false;
        QObject::connect(&session, &MultiMeterSession::tcpConnectFinished, &session, [&] { finished = true; });
        session.connectTcp(meters);
        waitUntil([&] { return finished; }, 10000);
        sessionPercent = measurePolling(session, "procedure alone", seconds).cpuPercent;
        session.disconnectAll();
    }

    // The same meters through the page, as the operator has it: shown, then hidden.
    DeviceSettings::saveDevices(meters);
    // The page is handed no meters directly, so the list and the choices must be stored before it
    // is built and told to connect.
    DeviceSettings::savePageChoices({QStringLiteral("5560"), QString(), true});
    // Nobody is there to answer a prompt, so its text goes to stderr and 0 is returned at once,
    // which keeps the run from waiting.
    UserPrompt::setPromptHandler([](QWidget*, const UserPrompt::Prompt& p) {
        std::fprintf(stderr, "page: %s\n", qPrintable(p.text));
        return 0;
    });
    double shownPercent = 0;
    double hiddenPercent = 0;
    {
        MultiMeterPanel page;
        page.resize(1100, 600);
        page.show();
        bool finished = false;
        QObject::connect(&page, &MultiMeterPanel::connectFinished, &page, [&] { finished = true; });
        page.onConnectClicked();
        waitUntil([&] { return finished; }, 10000);
        shownPercent = measurePolling(*page.session(), "page shown", seconds).cpuPercent;
        page.hide();
        // Same page, session and connections as in the measurement before, so the difference
        // between the two shares comes from showing the page.
        hiddenPercent = measurePolling(*page.session(), "page hidden", seconds).cpuPercent;
        page.disconnectAll();
    }
    UserPrompt::setPromptHandler({});

    report("CPU share of the epoll client (baseline)", baseline.cpuPercent, kCpuTargetPercent, "%");
    reportAgainst("procedure alone", sessionPercent, baseline.cpuPercent);
    reportAgainst("page hidden", hiddenPercent, baseline.cpuPercent);
    reportAgainst("page shown", shownPercent, baseline.cpuPercent);
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
