/*
 * Takes one command from its options to an exit code, working through signals and the event loop.
 * start() hands multi and scan to their own starters; for the rest it builds the profile and the
 * session, hooks up the signals and opens the link. The device information, read or failed, leads
 * to onConnected(), which checks the model and passes the command on. Endings shown here go
 * through finish(), where only the first call counts. Data goes to stdout through m_out, messages
 * and progress to stderr.
 */
#include "clirun.h"

#include "catalog.h"
#include "metersession.h"
#include "modelregistry.h"
#include "multimetersession.h"
#include "queuedtransport.h"
#include "samplejournal.h"
#include "sampler.h"
#include "serialtransport.h"
#include "tcptransport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTime>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

MeterSession::ConnectTiming connectTimingFor(const CliOptions& o)
{
    MeterSession::ConnectTiming timing;
    // Only settleOpenMs decides, and both waits are then copied, so settlePageMs must hold a value
    // whenever settleOpenMs does. A given 0 counts as given and also overrides the TCP case.
    if (o.settleOpenMs >= 0) {
        timing.pageInitDelayMs = o.settleOpenMs;
        timing.infoReadDelayMs = o.settlePageMs;
    } else if (o.tcp) {
        // A TCP peer answers once it has accepted: nothing to wait for.
        timing.pageInitDelayMs = 0;
        timing.infoReadDelayMs = 0;
    }
    return timing;
}

CliRun::CliRun(const CliOptions& options, QObject* parent) : QObject(parent), m_options(options)
{
    // The two streams are tested apart because stdout may be redirected to a file while stderr
    // still shows a progress bar.
    m_terminal = isatty(STDOUT_FILENO) == 1;
    m_progressTerminal = isatty(STDERR_FILENO) == 1;
    m_out = new QTextStream(stdout);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    m_out->setCodec("UTF-8");   // Qt 6 writes UTF-8 always
#endif
}

CliRun::~CliRun()
{
    delete m_out;
}

void CliRun::say(const QString& line)
{
    // Erases a progress bar left on the current line, which the message would otherwise overwrite
    // only in part. Once finished, finish() has done this already.
    if (m_progressTerminal && !m_finished)
        std::fputs("\r\033[K", stderr);
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void CliRun::progress(int done, int total)
{
    if (total <= 0)
        return;
    // Widened before multiplying: as an int, done * 100 would overflow above 21474836. The
    // division truncates, so 2 of 3 gives 66%, and the bar gets 66 * 30 / 100 = 19 filled cells
    // and 11 dots.
    const int percent = int(qint64(done) * 100 / total);
    if (m_progressTerminal) {
        constexpr int kBarWidth = 30;
        const int filled = percent * kBarWidth / 100;
        const QString bar = QString(filled, QLatin1Char('#')) + QString(kBarWidth - filled, QLatin1Char('.'));
        std::fprintf(stderr, "\r[%s] %3d%% (%d/%d)", bar.toLatin1().constData(), percent, done, total);
    } else {
        // A log line per tenth: a script's log stays readable over a long read.
        constexpr int kStep = 10;
        // Compares tens: 19 of 200 is 9% and stays silent, 20 of 200 is 10% and prints. The
        // initial -1 divides to 0, so nothing is printed below 10% unless done equals total.
        if (percent / kStep == m_lastPercent / kStep && done != total)
            return;
        std::fprintf(stderr, "%d%%\n", percent);
    }
    m_lastPercent = percent;
    std::fflush(stderr);
}

bool CliRun::openLog()
{
    // Without --log, or with the file already open, this succeeds at once, so calling it again is
    // harmless. On false the run has already been finished and the caller only has to return.
    if (m_options.logFile.isEmpty() || m_log)
        return true;
    m_log = new QFile(m_options.logFile, this);
    if (m_log->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return true;
    finish(CliExit::Usage, QStringLiteral("--log: cannot write %1: %2").arg(m_options.logFile, m_log->errorString()));
    return false;
}

void CliRun::logLink(Transport* link, const QString& prefix)
{
    // Does nothing until openLog() has opened the file, so that call must come first.
    if (!m_log)
        return;
    connect(link, &Transport::logMessage, this, [this, prefix](const QString& text) {
        m_log->write((QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + prefix + text + QLatin1Char('\n'))
                         .toUtf8());
        // Flushed line by line, so the log is complete up to the last message even if the process
        // is killed.
        m_log->flush();
    });
}

void CliRun::start()
{
    if (m_options.command == QLatin1String("multi")) {
        startMulti();
        return;
    }
    if (m_options.command == QLatin1String("scan")) {
        startScan();
        return;
    }
    m_profile = createProfile(m_options.model);
    if (!m_profile) {
        // finish() runs here while m_session is still null, which is one reason it tests the
        // pointer.
        finish(CliExit::Usage, QStringLiteral("unknown model \"%1\"; known: %2")
                                   .arg(m_options.model, modelNames().join(QStringLiteral(", "))));
        return;
    }
    m_session = new MeterSession(this);
    // A lost link has to end the run through linkDown below, not start another attempt.
    m_session->setAutoReconnect(false);
    // Nothing polls: every command reads what it needs, so the link is free for the first one.
    m_session->setAutoPoll(false);
    m_session->setConnectTiming(connectTimingFor(m_options));
    m_session->setProfile(m_profile);
    m_session->setNetMode(m_options.tcp);
    // The log is attached before the link is opened, so that messages from opening and from the
    // connect sequence are written too.
    if (!openLog())
        return;
    logLink(m_session->serialLink());
    logLink(m_session->tcpLink());
    if (m_options.timeoutMs > 0) {
        m_session->serialLink()->setReplyTimeout(m_options.timeoutMs);
        m_session->tcpLink()->setReplyTimeout(m_options.timeoutMs);
    }
    connect(m_session, &MeterSession::deviceInfoRead, this,
            [this](const QVector<QPair<QString, QString>>& fields, const QString& mismatch) {
                m_info = fields;
                m_mismatch = mismatch;
                m_infoKnown = true;
                // The connect sequence ends in the same turn: the command starts after it.
                QTimer::singleShot(0, this, &CliRun::onConnected);
            });
    // A failure takes the same path as a success; onConnected() tells them apart by m_infoFailure.
    connect(m_session, &MeterSession::deviceInfoFailed, this, [this](const QString& reason) {
        m_infoFailure = reason;
        m_infoKnown = true;
        QTimer::singleShot(0, this, &CliRun::onConnected);
    });
    // finish() shuts the session down itself, so a linkDown arriving after that is no longer an
    // error to report.
    connect(m_session, &MeterSession::linkDown, this, [this] {
        if (!m_finished)
            finish(CliExit::Link, translate("连接已断开") + QStringLiteral(": ") + m_session->currentLink()->lastError());
    });

    // An address of 0 or the unset -1 becomes 1; the message in onConnected() applies the same
    // rule and must stay in step.
    const quint8 slave = quint8(m_options.addr > 0 ? m_options.addr : 1);
    bool opened = false;
    if (m_options.tcp) {
        opened = m_session->connectTcp(m_options.host, m_options.port, slave);
    } else {
        const int baud = m_options.baud > 0 ? m_options.baud : m_profile->defaultBaud();
        opened = m_session->openSerial(m_options.serialPort, baud, slave);
    }
    if (!opened)
        finish(CliExit::Link, m_session->currentLink()->lastError());
}

void CliRun::onConnected()
{
    // This call was queued, so an interrupt or a lost link may have finished the run in between.
    // m_connected keeps a second device information signal from starting the command twice.
    if (m_finished || m_connected)
        return;
    m_connected = true;
    if (!m_infoFailure.isEmpty()) {
        const QString where = m_session->currentLink()->endpoint();
        finish(CliExit::Link, translate("设备信息读取失败") + QStringLiteral(" (%1, %2 %3): %4")
                                  .arg(where, translate("从站地址"))
                                  .arg(m_options.addr > 0 ? m_options.addr : 1)
                                  .arg(m_infoFailure));
        return;
    }
    // Comes before the mismatch check because info still prints the fields of a wrong model and
    // reports the mismatch itself.
    if (m_options.command == QLatin1String("info")) {
        runInfo();
        return;
    }
    if (!m_mismatch.isEmpty() && !m_options.force) {
        finish(CliExit::Refused, m_mismatch + QStringLiteral(" (--force to go on)"));
        return;
    }
    // With --force the selected model's map is the operator's answer.
    m_session->confirmModel();
    runCommand();
}

void CliRun::runCommand()
{
    const QString& c = m_options.command;
    if (c == QLatin1String("watch"))
        runSampling(false);
    else if (c == QLatin1String("sample"))
        runSampling(true);
    else if (c == QLatin1String("logging"))
        runLogging();
    else if (c == QLatin1String("params"))
        runParams();
    else if (c == QLatin1String("harmonics"))
        runHarmonics();
    else if (c == QLatin1String("records"))
        runRecords();
    else
        finish(CliExit::Usage, QStringLiteral("%1: not available").arg(c));
}

void CliRun::interrupt()
{
    // Sampling runs are ended in their own way so that their rows are kept; several meters are
    // tested first. A single-meter run counts as sampling even while m_sampleStart still waits for
    // the first tick. Other commands end at once with the partial code.
    if (m_finished)
        return;
    m_interrupted = true;
    if (m_multi && m_multi->isSampling()) {
        endMulti();
        return;
    }
    if (m_session && ((m_sampleStart && m_sampleStart->isActive()) || m_session->sampler()->isRunning())) {
        stopSampling();
        return;
    }
    finish(CliExit::Partial, translate("已取消"));
}

void CliRun::finish(int code, const QString& message)
{
    if (m_finished)
        return;
    // Done here and not left to say(), which skips it once m_finished is set and is not called for
    // an empty message.
    if (m_progressTerminal)
        std::fputs("\r\033[K", stderr);
    // Set before the shutdown below, so that signals raised while the link closes cannot finish
    // the run a second time with another code.
    m_finished = true;
    if (!message.isEmpty())
        say(message);
    m_out->flush();
    if (m_session)
        m_session->shutdown();
    // A token of 0 means that no journal run is open.
    if (m_journal && m_journalToken != 0)
        m_journal->endRun(m_journalToken);
    // Emitted last: a receiver may end the program, and by now the output is flushed, the session
    // shut down and the journal run ended.
    emit finished(code);
}
