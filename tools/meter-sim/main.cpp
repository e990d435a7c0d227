#include "meterbus.h"
#include "modelregistry.h"
#include "serialsimserver.h"
#include "simoptions.h"
#include "tcpsimserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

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
    settings.clock = [&clock]() { return clock.nsecsElapsed() / 1e9; };

    if (!options.serial.isEmpty()) {
        auto bus = std::make_unique<MeterBus>();
        for (int k = 0; k < options.meters; ++k)
            bus->addMeter(quint8(options.address + k), makeMeter(options, k));
        auto* server = new SerialSimServer(std::move(bus), options.faults, options.seed, settings, &app);
        if (!server->open(options.serial, options.baud)) {
            err << "meter-sim: cannot open " << options.serial << ": " << server->errorString() << Qt::endl;
            return 1;
        }
        for (int k = 0; k < options.meters; ++k)
            out << "listening " << options.serial << " model " << options.model << " address "
                << options.address + k << Qt::endl;
    } else {
        const QHostAddress host(options.listen);
        for (int k = 0; k < options.meters; ++k) {
            auto bus = std::make_unique<MeterBus>();
            bus->addMeter(quint8(options.address), makeMeter(options, k));
            auto* server = new TcpSimServer(std::move(bus), options.faults, options.seed + quint32(k), settings, &app);
            const quint16 port = options.port == 0 ? 0 : quint16(options.port + k);
            if (!server->listen(host, port)) {
                err << "meter-sim: cannot listen on " << options.listen << ":" << port << ": "
                    << server->errorString() << Qt::endl;
                return 1;
            }
            out << "listening " << options.listen << ":" << server->port() << " model " << options.model
                << " address " << options.address << Qt::endl;
        }
    }
    return app.exec();
}
