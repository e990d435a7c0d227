/*
 * Turns the command line into the fields of SimOptions and produces the help text. One table
 * describes the options; addOptions feeds it to the parser both for help and for parsing, so the
 * two cannot drift apart. parse first checks each value by itself and then the combinations,
 * stopping at the first error with a message. Fields set before an error keep their new values, so
 * the options are only meaningful after parse returns true.
 */
#include "simoptions.h"

#include <QCommandLineParser>
#include <QHostAddress>

namespace {

struct OptionText
{
    const char* name;
    const char* value;   // nullptr for a flag
    const char* text;
};

// parse looks options up by these names as plain strings, so a renamed entry has to be renamed
// there too. An entry with nullptr as value becomes a flag that takes no argument.
const OptionText kOptions[] = {
    {"model", "MODEL", "Meter model: 5120A (also 5128A, 5120A/5128A), 5340A or 5560. Default 5560."},
    {"address", "N", "Slave address of the (first) meter, 1-247. Default 1. A list (3,17,200) puts one meter"
                     " at each address, all on the one bus (serial) or behind the one port (TCP, as a gateway)."},
    {"meters", "N", "Number of meters. Over TCP meter k listens on port base+k-1 with the same address;"
                    " over serial they share the bus at addresses address..address+N-1. Default 1."},
    {"port", "PORT", "TCP base port; 0 picks free ports. Default 2000."},
    {"listen", "ADDR", "TCP listen address. Default 127.0.0.1."},
    {"serial", "DEVICE", "Serve on this serial device (8N1) instead of TCP."},
    {"baud", "B", "Serial baud rate. Default 115200."},
    {"peer", "DEVICE", "With --serial on one end of a pty pair (socat): the other end, which the program opens."
                       " Requests are answered only while the speed set there equals --baud, as a meter on a"
                       " real line answers only at its own rate."},
    {"records", "N", "5560: stored records at start (may exceed the 900-record ring). Default 0."},
    {"empty-records", "K", "5560: of the stored records, K spread evenly hold no measurement data"
                           " (all zero but the integration time). Default 0."},
    {"log-interval", "S", "5560: seconds between logged records (start value of the logging interval"
                          " setting). Default 1."},
    // Stored records (5560): failure modes and the erase behaviour.
    {"bad-checksum", "LIST", "5560: records with these numbers (comma-separated; 1 = the first written"
                             " since the last erase) carry a wrong checksum."},
    {"record-fill", nullptr, "5560: registers of a record that hold no field, and those after the checksum,"
                             " hold non-zero words, so that a checksum over the wrong range shows."},
    {"record-bytes", "N", "5560: bytes per record the page header reports. Default 1732."},
    {"page-stuck", "LIST", "5560: a switch to these record pages is acknowledged but does not take effect"
                           " (the page register keeps the old page)."},
    {"page-fail", "LIST", "5560: a switch to these record pages is answered with exception 04."},
    {"erase-stops-logging", nullptr, "5560: writing 2 (erase) to the logging switch also stops logging."
                                     " By default it only erases the store; logging that runs goes on."},
    {"seed", "N", "Seed of the fault decisions and signal details. Default 1."},
    {"drop", "P", "Probability of not answering a request."},
    {"corrupt", "P", "Probability of a reply with a wrong CRC."},
    {"exception-rate", "P", "Probability of answering with exception 04 instead."},
    {"garbage", "P", "Probability of extra bytes after a reply."},
    {"delay", "MS", "Wait this long before every reply."},
    {"jitter", "MS", "Wait up to this much longer, evenly spread."},
    {"split", nullptr, "Write every reply in several pieces a few ms apart."},
    {"disconnect-after", "N", "TCP: close the connection after N replies."},
    {"verbose", nullptr, "Log one line per request on stderr, and the lock and page after a write to register 0."},
};

// Both ends count, so 0 and 1 are valid. On failure *out is left alone and keeps its default.
bool toProbability(const QString& text, double* out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || v < 0.0 || v > 1.0)
        return false;
    *out = v;
    return true;
}

// The limits are inclusive, and text that is not entirely a number fails. *out changes only on
// success.
bool toInt(const QString& text, qint64 lo, qint64 hi, qint64* out)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Reads a comma-separated list; spaces around a number are allowed and repeated numbers merge. An
// empty part fails, so "3,,5" is refused, but the numbers before it are already in the set by
// then.
template <typename T> bool toIntSet(const QString& text, qint64 lo, qint64 hi, QSet<T>* out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        qint64 v = 0;
        if (!toInt(part.trimmed(), lo, hi, &v))
            return false;
        out->insert(T(v));
    }
    return true;
}

void addOptions(QCommandLineParser* parser)
{
    for (const OptionText& o : kOptions) {
        if (o.value)
            parser->addOption(QCommandLineOption(QString::fromLatin1(o.name), QString::fromLatin1(o.text),
                                                 QString::fromLatin1(o.value)));
        else
            parser->addOption(QCommandLineOption(QString::fromLatin1(o.name), QString::fromLatin1(o.text)));
    }
}

} // namespace

// Ignores case and outer spaces and maps the names that share one profile to a single spelling: "
// 5128a" gives "5120A/5128A". An empty result means an unknown model.
QString SimOptions::resolveModel(const QString& text)
{
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("5120A") || t == QLatin1String("5128A") || t == QLatin1String("5120A/5128A"))
        return QStringLiteral("5120A/5128A");
    if (t == QLatin1String("5340A"))
        return QStringLiteral("5340A");
    if (t == QLatin1String("5560"))
        return QStringLiteral("5560");
    return QString();
}

// An explicit list wins; otherwise the addresses run upwards from the first: address 3 with 4
// meters gives 3, 4, 5, 6.
QVector<int> SimOptions::busAddresses() const
{
    if (!addressList.isEmpty())
        return addressList;
    QVector<int> addresses;
    for (int k = 0; k < meters; ++k)
        addresses.append(address + k);
    return addresses;
}

// Needs no parsed arguments, as it fills a parser of its own just to format the text.
QString SimOptions::helpText()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated power meters answering Modbus RTU (functions 0x03 and 0x10) over TCP or a serial line.\n"
        "Prints one line per listening endpoint on stdout, e.g.\n"
        "  listening 127.0.0.1:2000 model 5560 address 1"));
    parser.addHelpOption();
    addOptions(&parser);
    return parser.helpText();
}

bool SimOptions::parse(const QStringList& arguments, QString* error)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    addOptions(&parser);
    // QCommandLineParser::parse reports errors through its return value, whereas process() would
    // print them and end the program itself.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // Help is settled before any value is looked at, so --help works even next to an invalid
    // value.
    if (parser.isSet(QStringLiteral("help"))) {
        help = true;
        return true;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }
    auto value = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
    auto isSet = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    // Returns false so that a failed check can set the message and leave parse in one statement.
    auto fail = [&](const char* name) {
        *error = QStringLiteral("invalid value for --%1: %2").arg(QString::fromLatin1(name), value(name));
        return false;
    };
    qint64 n = 0;
    if (isSet("model")) {
        model = resolveModel(value("model"));
        if (model.isEmpty())
            return fail("model");
    }
    if (isSet("address")) {
        const QStringList parts = value("address").split(QLatin1Char(','));
        for (const QString& part : parts) {
            // Every address must be in range and appear once, as two meters answering at one
            // address would collide on the bus.
            if (!toInt(part.trimmed(), 1, kMaxAddress, &n) || addressList.contains(int(n)))
                return fail("address");
            addressList.append(int(n));
        }
        // address follows the first entry of the list. A list of one is folded into address alone,
        // so "--address 5 --meters 3" still works as a run of addresses.
        address = addressList.first();
        if (addressList.size() == 1)
            addressList.clear();
    }
    if (isSet("meters")) {
        if (!toInt(value("meters"), 1, kMaxAddress, &n))
            return fail("meters");
        meters = int(n);
    }
    if (isSet("port")) {
        if (!toInt(value("port"), 0, 65535, &n))
            return fail("port");
        port = int(n);
    }
    if (isSet("listen")) {
        listen = value("listen");
        // QHostAddress only takes numeric addresses and is null for anything else, so a host name
        // such as localhost is refused.
        if (QHostAddress(listen).isNull())
            return fail("listen");
    }
    // Both are empty when not given, and the checks at the end take an empty serial to mean TCP.
    serial = value("serial");
    peer = value("peer");
    if (isSet("baud")) {
        if (!toInt(value("baud"), 50, 4000000, &n))
            return fail("baud");
        baud = int(n);
    }
    if (isSet("records")) {
        // The upper limit is the largest unsigned 32-bit number, while n is 64 bits wide, so
        // larger input is refused rather than wrapped.
        if (!toInt(value("records"), 0, 0xFFFFFFFFLL, &n))
            return fail("records");
        records = n;
    }
    if (isSet("empty-records")) {
        if (!toInt(value("empty-records"), 0, 0xFFFFFFFFLL, &n))
            return fail("empty-records");
        emptyRecords = n;
    }
    if (isSet("log-interval")) {
        if (!toInt(value("log-interval"), 1, 359999, &n))
            return fail("log-interval");
        logInterval = quint32(n);
    }
    if (isSet("seed")) {
        if (!toInt(value("seed"), 0, 0xFFFFFFFFLL, &n))
            return fail("seed");
        seed = quint32(n);
    }
    // Each name is paired with the field it fills; an option that is not given leaves its field at
    // the default.
    const struct { const char* name; double* target; } probabilities[] = {
        {"drop", &faults.drop}, {"corrupt", &faults.corrupt}, {"exception-rate", &faults.exceptionRate},
        {"garbage", &faults.garbage}};
    for (const auto& p : probabilities)
        if (isSet(p.name) && !toProbability(value(p.name), p.target))
            return fail(p.name);
    // These share one range, 0 to 600000, which for the two times in milliseconds is at most ten
    // minutes.
    const struct { const char* name; int* target; } counts[] = {
        {"delay", &faults.delayMs}, {"jitter", &faults.jitterMs}, {"disconnect-after", &faults.disconnectAfter}};
    for (const auto& c : counts) {
        if (!isSet(c.name))
            continue;
        if (!toInt(value(c.name), 0, 600000, &n))
            return fail(c.name);
        *c.target = int(n);
    }
    // The list is parsed only if the option is set; otherwise the empty text would count as an
    // invalid entry.
    if (isSet("bad-checksum") && !toIntSet(value("bad-checksum"), 1, 0xFFFFFFFFLL, &record.badChecksums))
        return fail("bad-checksum");
    if (isSet("record-bytes")) {
        if (!toInt(value("record-bytes"), 0, 0xFFFFFFFFLL, &n))
            return fail("record-bytes");
        record.bytesPerRecord = n;
    }
    // Page numbers start at 1: page 0 stands for the normal registers, and SimMeter switches to it
    // without asking the store.
    if (isSet("page-stuck") && !toIntSet(value("page-stuck"), 1, 0xFFFF, &record.stuckPages))
        return fail("page-stuck");
    if (isSet("page-fail") && !toIntSet(value("page-fail"), 1, 0xFFFF, &record.failingPages))
        return fail("page-fail");
    record.fillUnused = isSet("record-fill");
    record.eraseStopsLogging = isSet("erase-stops-logging");
    faults.split = isSet("split");
    verbose = isSet("verbose");

    // Combinations are checked once all values are in, so the order of options on the command line
    // does not matter. Here "--meters 1" passes with a list, as it equals the default.
    if (!addressList.isEmpty() && meters != 1) {
        *error = QStringLiteral("--meters does not go with a list of addresses");
        return false;
    }
    if (!peer.isEmpty() && serial.isEmpty()) {
        *error = QStringLiteral("--peer needs --serial");
        return false;
    }
    // Meters take consecutive ports: base 65530 with 6 meters ends at 65535 and passes, with 7 it
    // fails. Port 0 is exempt because the free ports are picked by the system, and a serial line
    // uses no ports.
    if (serial.isEmpty() && port != 0 && port + meters - 1 > 65535) {
        *error = QStringLiteral("ports %1..%2 do not exist").arg(port).arg(port + meters - 1);
        return false;
    }
    // On a serial line the addresses count up instead. With the limit of 247 that the help text
    // gives, address 240 leaves room for 8 meters, and a ninth is refused.
    if (!serial.isEmpty() && address + meters - 1 > kMaxAddress) {
        *error = QStringLiteral("addresses %1..%2 exceed %3").arg(address).arg(address + meters - 1).arg(kMaxAddress);
        return false;
    }
    return true;
}
