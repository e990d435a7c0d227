// The simulator's request framer and request handling on arbitrary bytes in arbitrary
// chunks. The framer must cut exactly the frames the plain byte-by-byte scan written
// out here cuts, whatever the chunks; every frame handled gets a well-formed reply of
// its own slave and function, or silence where a bus is silent.

#include "fuzzsupport.h"
#include "meterbus.h"
#include "modelregistry.h"
#include "rturequestframer.h"

#include <QCoreApplication>

namespace {

// The straightforward scan: one offset at a time from the front, a CRC computed for
// each candidate.
class ReferenceFramer
{
public:
    QList<QByteArray> feed(const QByteArray& bytes)
    {
        m_buffer += bytes;
        return scan(false);
    }
    QList<QByteArray> flush()
    {
        QList<QByteArray> frames = scan(true);
        m_buffer.clear();
        return frames;
    }

private:
    QList<QByteArray> scan(bool silent)
    {
        QList<QByteArray> frames;
        while (!m_buffer.isEmpty()) {
            const int length = RtuRequestFramer::expectedLength(m_buffer);
            if (silent && m_buffer.size() <= RtuRequestFramer::kMaxFrame && length < 0 && m_buffer.size() >= 4
                && fuzz::referenceCrcOk(m_buffer)) {
                frames.append(m_buffer);
                m_buffer.clear();
                break;
            }
            if (length == 0 || (length < 0 && !silent)) {
                if (!silent && m_buffer.size() <= RtuRequestFramer::kMaxFrame)
                    break;
                m_buffer.remove(0, 1);
                continue;
            }
            if (length > 0 && m_buffer.size() < length) {
                if (!silent)
                    break;
                m_buffer.remove(0, 1);
                continue;
            }
            if (length >= 4 && fuzz::referenceCrcOk(m_buffer.left(length))) {
                frames.append(m_buffer.left(length));
                m_buffer.remove(0, length);
                continue;
            }
            m_buffer.remove(0, 1);
        }
        return frames;
    }

    QByteArray m_buffer;
};

void checkReply(const QByteArray& request, const BusOutcome& outcome)
{
    const quint8 slave = quint8(request.at(0));
    const quint8 function = quint8(request.at(1));
    // Slave, function and CRC alone carry no request: silence, like a foreign slave.
    if (slave == MeterBus::kBroadcast || slave > 2 || request.size() <= 4) {
        FUZZ_REQUIRE(!outcome.answered);
        return;
    }
    FUZZ_REQUIRE(outcome.answered);
    const QByteArray& reply = outcome.reply;
    FUZZ_REQUIRE(reply.size() >= 5 && fuzz::referenceCrcOk(reply));
    FUZZ_REQUIRE(quint8(reply.at(0)) == slave);
    if (quint8(reply.at(1)) == (function | 0x80)) {
        FUZZ_REQUIRE(reply.size() == 5);
        FUZZ_REQUIRE(quint8(reply.at(2)) >= 1 && quint8(reply.at(2)) <= 4);
        return;
    }
    FUZZ_REQUIRE(quint8(reply.at(1)) == function);
    FUZZ_REQUIRE(function == 0x03 || function == 0x10);
    if (function == 0x03) {
        const int quantity = quint8(request.at(4)) << 8 | quint8(request.at(5));
        FUZZ_REQUIRE(reply.size() == 5 + 2 * quantity && quint8(reply.at(2)) == 2 * quantity);
    } else {
        FUZZ_REQUIRE(reply.size() == 8 && reply.mid(2, 4) == request.mid(2, 4));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Reader in(data, size);
    const quint8 chunking = in.byte();
    const QByteArray stream = in.rest();

    RtuRequestFramer framer;
    ReferenceFramer reference;
    QList<QByteArray> frames, expected;
    quint32 state = chunking;
    for (int at = 0; at < stream.size();) {
        state = state * 1103515245u + 12345u;
        const int n = chunking == 0 ? stream.size() : 1 + int(state >> 16) % (2 * (chunking % 64) + 1);
        const QByteArray chunk = stream.mid(at, n);
        at += chunk.size();
        frames += framer.feed(chunk);
        expected += reference.feed(chunk);
        FUZZ_REQUIRE(frames == expected);
        // Now and then the line falls silent between chunks.
        if ((state >> 8) % 7 == 0) {
            frames += framer.flush();
            expected += reference.flush();
            FUZZ_REQUIRE(framer.pending() == 0);
        }
    }
    frames += framer.flush();
    expected += reference.flush();
    FUZZ_REQUIRE(frames == expected);

    if (frames.isEmpty())
        return 0;
    // Two meters on one bus. Building them costs more than most inputs, so they live as
    // long as the process; the properties hold in any state the meters reach.
    static MeterBus* bus = [] {
        auto* b = new MeterBus;
        SimMeterConfig config;
        b->addMeter(1, std::make_unique<SimMeter>(createProfile(QStringLiteral("5560")), config));
        b->addMeter(2, std::make_unique<SimMeter>(createProfile(QStringLiteral("5340A")), config));
        return b;
    }();
    static double now = 0;
    for (const QByteArray& frame : frames) {
        FUZZ_REQUIRE(fuzz::referenceCrcOk(frame));
        now += 0.25;
        bus->advanceTo(now);
        checkReply(frame, bus->handle(frame, nullptr));
    }
    return 0;
}
