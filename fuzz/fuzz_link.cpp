// The queued link fed with reply bytes in arbitrary chunks, while handlers queue,
// cancel and close re-entrantly. Each request carries its number as its start
// address, so that writes and outcomes can be told apart.
//
// Properties: at most one outcome per request, in the order the requests were
// queued; none after the request was cancelled or the link closed; at most three
// writes per request; a response is a correct frame of the asked function.

#include "fuzzlink.h"
#include "fuzzsupport.h"
#include "rtuframe.h"

#include <QCoreApplication>
#include <map>

namespace {

enum class Then : quint8 { Nothing, Queue, Cancel, Close, CloseReopen };

struct Ledger
{
    std::map<int, int> outcomes;
    std::map<int, bool> dropped;   // cancelled or closed while pending
    int lastOutcome = -1;
};

struct Script
{
    FuzzLink* link = nullptr;
    Ledger* ledger = nullptr;
    fuzz::Reader* in = nullptr;
    int next = 0;
    std::map<int, Then> then;
    std::map<int, quint8> functions;

    void dropPending()
    {
        for (const auto& f : functions)
            if (ledger->outcomes[f.first] == 0)
                ledger->dropped[f.first] = true;
    }

    void queue()
    {
        const int id = next++ & 0xFFFF;
        const bool write = in->byte() & 1;
        const QByteArray frame = write ? buildWriteRequest(quint8(1 + in->byte() % 2), quint16(id), {in->word()})
                                       : buildReadRequest(quint8(1 + in->byte() % 2), quint16(id), quint16(1 + in->byte() % 4));
        then[id] = Then(in->byte() % 5);
        functions[id] = quint8(frame.at(1));
        ledger->dropped[id] = false;
        auto outcome = [this, id]() {
            FUZZ_REQUIRE(++ledger->outcomes[id] == 1);
            FUZZ_REQUIRE(!ledger->dropped[id]);
            FUZZ_REQUIRE(id > ledger->lastOutcome);
            ledger->lastOutcome = id;
            act(then[id]);
        };
        const quint8 function = functions[id];
        const bool accepted = link->request(
            frame,
            [outcome, function](const QByteArray& reply) {
                FUZZ_REQUIRE(fuzz::referenceCrcOk(reply));
                FUZZ_REQUIRE(quint8(reply.at(1)) == function);
                outcome();
            },
            [outcome](const QString& reason) {
                FUZZ_REQUIRE(!reason.isEmpty());
                outcome();
            });
        FUZZ_REQUIRE(accepted == link->isOpen());
        if (!accepted)
            ledger->dropped[id] = true;
    }

    void act(Then what)
    {
        switch (what) {
        case Then::Nothing:
            break;
        case Then::Queue:
            if (next < 64)
                queue();
            break;
        case Then::Cancel:
            dropPending();
            link->cancelPending();
            FUZZ_REQUIRE(link->pendingCount() == 0);
            break;
        case Then::Close:
            dropPending();
            link->close();
            break;
        case Then::CloseReopen:
            dropPending();
            link->close();
            link->reopen();
            break;
        }
    }

    // A correct reply to the last frame written, as a meter would send it.
    QByteArray replyToLastWrite() const
    {
        if (link->writes().isEmpty())
            return {};
        const QByteArray w = link->writes().constLast();
        if (quint8(w.at(1)) == 0x03) {
            const int quantity = quint8(w.at(4)) << 8 | quint8(w.at(5));
            return buildRtuFrame(quint8(w.at(0)), 0x03, QByteArray(1, char(2 * quantity)) + QByteArray(2 * quantity, '\x11'));
        }
        return buildRtuFrame(quint8(w.at(0)), 0x10, w.mid(2, 4));
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Reader in(data, size);
    Ledger ledger;
    auto* link = new FuzzLink;
    Script script;
    script.link = link;
    script.ledger = &ledger;
    script.in = &in;
    int steps = 0;
    while (!in.atEnd() && ++steps < 512) {
        switch (in.byte() % 8) {
        case 0:
        case 1:
            if (script.next < 64)
                script.queue();
            break;
        case 2:
        case 3:
            link->fake()->deliver(in.bytes(in.byte() % 24));
            break;
        case 4: {
            // A correct reply cut in two, or with noise in front or behind.
            const QByteArray reply = script.replyToLastWrite();
            const int cut = reply.isEmpty() ? 0 : in.byte() % (reply.size() + 1);
            link->fake()->deliver(reply.left(cut));
            link->fake()->deliver(reply.mid(cut) + in.bytes(in.byte() % 4));
            break;
        }
        case 5:
            script.act(Then(in.byte() % 5));
            break;
        case 6:
            if (!link->isOpen())
                link->reopen();
            break;
        case 7:
            FUZZ_REQUIRE(link->pendingCount() >= 0);
            break;
        }
    }

    std::map<int, int> writesPerRequest;
    for (const QByteArray& w : link->writes()) {
        FUZZ_REQUIRE(fuzz::referenceCrcOk(w));
        const int id = quint8(w.at(2)) << 8 | quint8(w.at(3));
        FUZZ_REQUIRE(++writesPerRequest[id] <= 3);
    }
    // The link may go with requests still pending; their handlers must not run.
    script.dropPending();
    delete link;
    // No event loop runs here; what the link posted must not pile up across inputs.
    QCoreApplication::sendPostedEvents();
    return 0;
}
