/*
 * Turns one request frame into a BusOutcome: the frame is parsed, the slave address picks the
 * meter, and the meter's registers are read or written to form the reply. Checks run from the
 * general to the specific: function code, minimum length, injected failure, then counts and exact
 * length, so an injected failure hides a bad count. handle() does not move time on; that is left
 * to advanceTo().
 */
#include "meterbus.h"

#include "faultinjector.h"
#include "rtuframe.h"

namespace {

quint16 be16(const QByteArray& data, int at)
{
    return quint16(quint8(data.at(at)) << 8 | quint8(data.at(at + 1)));
}

QString hex4(int v)
{
    return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0'));
}

} // namespace

void MeterBus::addMeter(quint8 address, std::unique_ptr<SimMeter> meter)
{
    // The map holds shared_ptr because QMap needs copyable values. A second meter at the same
    // address replaces the first.
    m_meters.insert(address, std::shared_ptr<SimMeter>(std::move(meter)));
}

SimMeter* MeterBus::meter(quint8 address) const
{
    // An unknown address yields a null pointer. The map keeps ownership, so the result must not be
    // deleted.
    return m_meters.value(address).get();
}

void MeterBus::advanceTo(double now)
{
    for (const auto& m : m_meters)
        m->advanceTo(now);
}

QByteArray MeterBus::exceptionReply(quint8 slave, quint8 function, quint8 code)
{
    // The top bit of the function code marks an exception: a failed 0x03 comes back as 0x83 with
    // one code byte.
    return buildRtuFrame(slave, quint8(function | 0x80), QByteArray(1, char(code)));
}

BusOutcome MeterBus::handle(const QByteArray& frame, FaultInjector* faults)
{
    BusOutcome out;
    const RtuFrame f = parseRtuFrame(frame);
    // An invalid frame leaves the outcome at its defaults: no answer and an empty summary.
    if (!f.valid)
        return out;
    const QString who = QStringLiteral("slave %1 fn 0x%2").arg(f.slave).arg(f.function, 2, 16, QLatin1Char('0'));

    // A broadcast write goes to every meter and nobody answers, as on a real bus.
    if (f.slave == kBroadcast) {
        if (f.function == kFunctionWriteMultiple && f.data.size() >= 5) {
            const quint16 start = be16(f.data, 0);
            RegisterVector values;
            // Register values begin at byte 5, after start, count and byte count: 9 data bytes
            // give k = 5 and 7, so two registers.
            for (int k = 5; k + 1 < f.data.size(); k += 2)
                values.append(be16(f.data, k));
            for (const auto& m : m_meters)
                m->writeRegisters(start, values);
        }
        out.summary = who + QStringLiteral(" broadcast, no reply");
        return out;
    }
    SimMeter* m = meter(f.slave);
    if (!m) {
        out.summary = who + QStringLiteral(" not ours, silent");
        return out;
    }
    // Set before the checks, because from here on even a refused request gets a reply.
    out.answered = true;
    auto fail = [&](quint8 code, const QString& what) {
        out.reply = exceptionReply(f.slave, f.function, code);
        out.summary = who + what + QStringLiteral(" -> exception %1").arg(code, 2, 16, QLatin1Char('0'));
        return out;
    };

    if (f.function != kFunctionReadHolding && f.function != kFunctionWriteMultiple)
        return fail(IllegalFunction, QString());
    if (f.data.size() < 4)
        return fail(IllegalDataValue, QString());
    const quint16 start = be16(f.data, 0);
    const quint16 count = be16(f.data, 2);
    const QString what = QStringLiteral(" start %1 count %2").arg(hex4(start)).arg(count);
    // Only a supported request to one of our meters gets this far, so broadcasts and foreign
    // addresses never ask the injector.
    if (faults && faults->failRequest())
        return fail(SlaveDeviceFailure, what);

    if (f.function == kFunctionReadHolding) {
        if (f.data.size() != 4 || count < 1 || count > kMaxReadCount)
            return fail(IllegalDataValue, what);
        RegisterVector regs;
        const ModbusException e = m->readRegisters(start, count, &regs);
        if (e != NoException)
            return fail(e, what);
        // The byte count has a single byte; the read limit of 125 registers gives 250, which still
        // fits.
        QByteArray payload(1, char(2 * regs.size()));
        for (quint16 w : regs) {
            payload.append(char(w >> 8));
            payload.append(char(w & 0xFF));
        }
        out.reply = buildRtuFrame(f.slave, f.function, payload);
        out.summary = who + what + QStringLiteral(" -> %1 registers").arg(regs.size());
        return out;
    }

    // The size test comes first because it guards the access to byte 4. Count, byte count and real
    // length must agree: 2 registers need a byte count of 4 and 9 data bytes.
    if (f.data.size() < 5 || count < 1 || count > kMaxWriteCount || quint8(f.data.at(4)) != 2 * count
        || f.data.size() != 5 + 2 * count)
        return fail(IllegalDataValue, what);
    RegisterVector values;
    for (int k = 0; k < count; ++k)
        values.append(be16(f.data, 5 + 2 * k));
    const ModbusException e = m->writeRegisters(start, values);
    if (e != NoException)
        return fail(e, what);
    // A write is confirmed by echoing the start and count, the first four data bytes, without the
    // values.
    out.reply = buildRtuFrame(f.slave, f.function, f.data.left(4));
    out.summary = who + what + QStringLiteral(" -> written");
    // Lock and page are what a test of the host checks after a procedure.
    if (start == 0)
        out.state = QStringLiteral("slave %1 locked %2 page %3").arg(f.slave).arg(m->isLocked() ? 1 : 0).arg(m->selectedPage());
    return out;
}
