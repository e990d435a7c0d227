/*
 * Parses the command line, puts simulated meters behind one serial device or behind one or more
 * TCP ports, and runs the event loop. Each endpoint gets its own MeterBus, which is filled first
 * and then moved into its server; the servers are children of the application object. They share
 * one clock and the session settings. Bad options end the program with 2, an endpoint that cannot
 * be opened or watched with 1.
 */
#include "meterbus.h"
#include "modelregistry.h"
#include "serialsimserver.h"
#include "simoptions.h"
#include "tcpsimserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

// The index is added to the seed, so meters of one run get different seeds while the same command
// line repeats them: seed 7 with index 2 gives 9.
std::unique_ptr<SimMeter> makeMeter(const SimOptions& options, int index)
{
    SimMeterConfig config;
    config.seed = options.seed + quint32(index);
    config.records = options.records;
    config.emptyRecords = options.emptyRecords;
    config.logInterval = options.logInterval;
    config.record = options.record;
    return std::make_unique<SimMeter>(createProfile(options.model), config);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("meter-sim"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    SimOptions options;
    QString error;
    if (!options.parse(QCoreApplication::arguments(), &error)) {
        err << "meter-sim: " << error << "\n" << "Try meter-sim --help." << Qt::endl;
        return 2;
    }
    if (options.help) {
        out << SimOptions::helpText() << Qt::flush;
        return 0;
    }

    QElapsedTimer clock;
    clock.start();
    SessionSettings settings;
    settings.verbose = options.verbose;
    // Captures clock by reference, which works because clock lives in main() for as long as
    // app.exec() runs.
    settings.clock = [&clock]() { return clock.nsecsElapsed() / 1e9; };

    if (!options.serial.isEmpty()) {
        const QVector<int> addresses = options.busAddresses();
        auto bus = std::make_unique<MeterBus>();
        for (int k = 0; k < addresses.size(); ++k)
            bus->addMeter(quint8(addresses.at(k)), makeMeter(options, k));
        auto* server = new SerialSimServer(std::move(bus), options.faults, options.seed, settings, &app);
        if (!server->open(options.serial, options.baud)) {
            err << "meter-sim: cannot open " << options.serial << ": " << server->errorString() << Qt::endl;
            return 1;
        }
        // The peer is opened before the listening lines go out, so whoever waits for those lines
        // finds the watch already in place.
        if (!options.peer.isEmpty() && !server->watchPeer(options.peer)) {
            err << "meter-sim: cannot watch " << options.peer << ": " << server->errorString() << Qt::endl;
            return 1;
        }
        for (int address : addresses)
            out << "listening " << options.serial << " model " << options.model << " address " << address
                << Qt::endl;
    } else {
        const QHostAddress host(options.listen);
        // A list of addresses is one gateway port with the whole bus behind it.
        const int servers = options.addressList.isEmpty() ? options.meters : 1;
        // Without a list, every server carries a single meter at the same address and the ports
        // tell the meters apart.
        const QVector<int> addresses =
            options.addressList.isEmpty() ? QVector<int>{options.address} : options.addressList;
        for (int k = 0; k < servers; ++k) {
            auto bus = std::make_unique<MeterBus>();
            // Either k or j stays 0 here, since a list means one server and no list means one
            // address; k + j is therefore a different index for each meter.
            for (int j = 0; j < addresses.size(); ++j)
                bus->addMeter(quint8(addresses.at(j)), makeMeter(options, k + j));
            auto* server = new TcpSimServer(std::move(bus), options.faults, options.seed + quint32(k), settings, &app);
            // Ports count up from the given one: 5020 with three meters takes 5020, 5021 and 5022.
            // Port 0 stays 0 for each server, so the system picks a free one, and the line below
            // prints server->port() instead of the requested number.
            const quint16 port = options.port == 0 ? 0 : quint16(options.port + k);
            if (!server->listen(host, port)) {
                err << "meter-sim: cannot listen on " << options.listen << ":" << port << ": "
                    << server->errorString() << Qt::endl;
                return 1;
            }
            for (int address : addresses)
                out << "listening " << options.listen << ":" << server->port() << " model " << options.model
                    << " address " << address << Qt::endl;
        }
    }
    return app.exec();
}
