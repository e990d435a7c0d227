#pragma once

// Shared by the stored-record tests: the window under test with its record page
// watched, and a reader of our own for the simulator's side of the store.

#include "modelregistry.h"
#include "recordpanel.h"
#include "tst_singlemeter_support.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QSignalSpy>

namespace Records {

constexpr int kReadTimeoutMs = 60000;
constexpr int kChunk = 120;

inline RecordLayout layout5560() { return createProfile(QStringLiteral("5560"))->recordLayout(); }

// A connection of our own to the simulator, blocking, for the reference values.
class OwnReader
{
public:
    bool open(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return m_socket.waitForConnected(SingleMeter::kOwnReadTimeoutMs);
    }

    RegisterVector read(int start, int count)
    {
        RegisterVector all;
        for (int at = start; at < start + count; at += kChunk) {
            const int n = std::min(kChunk, start + count - at);
            const QByteArray reply = exchange(buildReadRequest(1, quint16(at), quint16(n)), 5 + 2 * n);
            if (reply.isEmpty())
                return {};
            all += decodeRegisters(reply);
        }
        return all;
    }

    bool write(int start, const RegisterVector& values)
    {
        return !exchange(buildWriteRequest(1, quint16(start), values), 8).isEmpty();
    }

    // Words of record `index` on `page`; the meter is back on page 0 afterwards.
    RegisterVector record(const RecordLayout& l, int page, int index)
    {
        if (!write(0, {0, quint16(page)}))
            return {};
        const RegisterVector words = read(l.firstRecordRegister + index * l.registersPerRecord, l.registersPerRecord);
        write(0, {0, 0});
        return words;
    }

private:
    QByteArray exchange(const QByteArray& request, int expected)
    {
        m_socket.write(request);
        QByteArray reply;
        while (reply.size() < expected && m_socket.waitForReadyRead(SingleMeter::kOwnReadTimeoutMs)) {
            reply += m_socket.readAll();
            if (reply.size() >= 2 && (quint8(reply.at(1)) & 0x80) && reply.size() >= 5)
                return {};
        }
        return reply.size() >= expected ? reply.left(expected) : QByteArray();
    }

    QTcpSocket m_socket;
};

// The main window with its record page's texts recorded.
class RecordWindow : public SingleMeter::Window
{
public:
    RecordWindow()
    {
        QObject::connect(panel(), &RecordPanel::statusShown, window.get(),
                         [this](const QString& text) { pageTexts << text; });
    }

    RecordPanel* panel() const { return window->findChild<RecordPanel*>(); }
    QPushButton* readButton() const { return panel()->findChild<QPushButton*>(QStringLiteral("primaryBtn")); }
    QPushButton* panelButton(const char* name) const
    {
        return panel()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    void setHarmonics(bool on) { panel()->findChild<QCheckBox*>(QStringLiteral("recHarmonicsBox"))->setChecked(on); }
    QString switchText() const { return panel()->findChild<QLabel*>(QStringLiteral("recSwitchLabel"))->text(); }
    QString statusText() const { return panel()->findChild<QLabel*>(QStringLiteral("recStatusLabel"))->text(); }
    QTableWidget* table() const { return panel()->findChild<QTableWidget*>(QStringLiteral("recTable")); }

    // Connected, the device information read, and the logging switch read back once
    // (it waits for a harmonic read on connecting to finish), so that no request of the
    // start-up is left to take a scripted reply.
    bool waitConnected()
    {
        if (!waitForStatus(QStringLiteral("设备信息读取完成")))
            return false;
        const QString switchRead = QStringLiteral("[发] 01 03 00 7E 00 02");
        QElapsedTimer clock;
        clock.start();
        auto sent = [&] {
            return tcpLog->logsStartingWith(switchRead) + serialLog->logsStartingWith(switchRead) > 0;
        };
        while (!sent() && clock.elapsed() < kReadTimeoutMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return sent() && waitIdle();
    }

    // Waits without sleeping until nothing is queued or in flight on the link.
    bool waitIdle()
    {
        QElapsedTimer clock;
        clock.start();
        while (link()->pendingCount() != 0 && clock.elapsed() < kReadTimeoutMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return link()->pendingCount() == 0;
    }

    // Starts a read once the link is idle, so that no poll is in flight.
    bool startRead(bool harmonics)
    {
        setHarmonics(harmonics);
        if (!waitIdle())
            return false;
        readButton()->click();
        return true;
    }

    // The first page text that starts with one of the prefixes, waiting for it.
    QString waitPageText(const QStringList& prefixes, int timeoutMs = kReadTimeoutMs)
    {
        QSignalSpy spy(panel(), &RecordPanel::statusShown);
        auto found = [&]() -> QString {
            for (const QString& t : qAsConst(pageTexts))
                for (const QString& p : prefixes)
                    if (t.startsWith(p))
                        return t;
            return QString();
        };
        QElapsedTimer clock;
        clock.start();
        while (found().isEmpty() && clock.elapsed() < timeoutMs)
            spy.wait(int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
        return found();
    }

    // The end text of the read: "读取完成: ..." or "读取中止: ...".
    QString waitReadEnd()
    {
        return waitPageText({QStringLiteral("读取完成"), QStringLiteral("读取中止")});
    }

    QStringList pageTexts;
};

inline double fieldFromWords(const RecordField& f, const RegisterVector& w)
{
    if (f.type == QLatin1String("ulong"))
        return double(registerUInt32(w, f.offset));
    if (f.type == QLatin1String("int"))
        return double(qint16(registerWord(w, f.offset)));
    const float v = registerFloat(w, f.offset);
    return std::isfinite(v) ? double(v) : 0.0;
}

inline QList<int> switchedPagesOf(const LinkRecorder& log)
{
    // "[发] 01 10 00 00 00 02 04 00 00 00 PP ..." is a page switch.
    QList<int> pages;
    for (const QString& line : log.logs) {
        if (!line.contains(QStringLiteral("01 10 00 00 00 02 04 00 00 00 ")))
            continue;
        const int at = line.indexOf(QStringLiteral("04 00 00 00 ")) + 12;
        const int page = line.mid(at, 2).toInt(nullptr, 16);
        if (page != 0)
            pages << page;
    }
    return pages;
}

} // namespace Records
