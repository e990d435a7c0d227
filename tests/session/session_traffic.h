#pragma once

#include "deviceprofile.h"
#include "transport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace SessionTest {

// Every frame the host sent, from the link's own log, judged without the session's code:
// a read of the realtime blocks or the settings while the meter is locked or shows a
// record page would give values the meter did not measure for that request.
class Traffic : public QObject
{
public:
    Traffic(Transport* link, const DeviceProfile& profile) : m_blocks(profile.units())
    {
        const QVector<RegisterDef> params = profile.paramRegisters();
        for (const RegisterDef& r : params)
            m_params << r.address;
        connect(link, &Transport::logMessage, this, [this](const QString& line) {
            static const QString prefix = QStringLiteral("[发] ");
            if (line.startsWith(prefix))
                m_sent << QByteArray::fromHex(line.mid(prefix.size()).toLatin1());
        });
    }

    int size() const { return int(m_sent.size()); }

    // Lock and page the host had asked for with the frames before index `upTo`.
    struct MeterState
    {
        bool locked = false;
        int page = 0;
    };
    MeterState stateBefore(int upTo) const
    {
        MeterState st;
        for (int i = 0; i < upTo && i < m_sent.size(); ++i)
            applyCommand(m_sent[i], &st);
        return st;
    }
    static bool applyCommand(const QByteArray& f, MeterState* st)
    {
        if (f.size() < 13 || quint8(f[1]) != 0x10 || f[2] != 0 || f[3] != 0)
            return false;
        const int high = quint8(f[7]) << 8 | quint8(f[8]);
        const int low = quint8(f[9]) << 8 | quint8(f[10]);
        if (high == 0x8000)
            st->locked = true;
        else if (high == 0x4000)
            st->locked = false;
        else if (high == 0)
            st->page = low;
        return true;
    }
    const QVector<QByteArray>& sent() const { return m_sent; }

    // Frames from index `from` on that read live values or settings under the lock or on
    // a record page, described; empty when there were none.
    QStringList violations(int from = 0) const
    {
        QStringList out;
        MeterState st;
        for (int i = 0; i < m_sent.size(); ++i) {
            const QByteArray& f = m_sent[i];
            if (f.size() < 8 || applyCommand(f, &st))
                continue;
            const int fn = quint8(f[1]);
            const int start = quint8(f[2]) << 8 | quint8(f[3]);
            const bool locked = st.locked;
            const int page = st.page;
            if (i < from || (!locked && page == 0))
                continue;
            const bool live = std::any_of(m_blocks.cbegin(), m_blocks.cend(),
                                          [start](const RegisterBlock& b) { return b.start == start; });
            if (live || (fn == 0x03 && m_params.contains(quint16(start))) || (fn == 0x10 && m_params.contains(quint16(start))))
                out << QStringLiteral("frame %1 (%2) while %3").arg(i).arg(QString::fromLatin1(f.toHex(' ')),
                                                                        locked ? QStringLiteral("locked")
                                                                               : QStringLiteral("on page %1").arg(page));
        }
        return out;
    }

private:
    QVector<RegisterBlock> m_blocks;
    QVector<quint16> m_params;
    QVector<QByteArray> m_sent;
};

} // namespace SessionTest
