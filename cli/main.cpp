/*
 * Turns the command line into one run inside a Qt event loop, or answers help, version and
 * argument errors at once, before the catalog is loaded.
 */
#include "catalog.h"
#include "clioptions.h"
#include "clirun.h"
#include "signalwatcher.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("岚拓仪器上位机"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LANTUO_VERSION));
    const CliParse parse = parseCliArguments(app.arguments().mid(1));
    // Tested before the error, so that a request for help beside a faulty argument still prints
    // the usage and returns Ok.
    if (parse.help || parse.helpAll) {
        std::fputs(cliUsage(parse.helpAll, parse.options.command).toUtf8().constData(), stdout);
        return CliExit::Ok;
    }
    if (parse.version) {
        std::printf("lantuo-cli %s\n", LANTUO_VERSION);
        return CliExit::Ok;
    }
    if (!parse.error.isEmpty()) {
        std::fprintf(stderr, "lantuo-cli: %s\n", parse.error.toUtf8().constData());
        return CliExit::Usage;
    }
    loadCatalog(QCoreApplication::applicationDirPath());
    setEnglish(parse.options.lang == QLatin1String("en"));

    CliRun run(parse.options);
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::interrupted, &run, &CliRun::interrupt);
    // Queued because exit() has no effect before exec() has started: a run that finishes inside
    // start() still ends the loop with its code.
    QObject::connect(&run, &CliRun::finished, &app, [](int code) { QCoreApplication::exit(code); },
                     Qt::QueuedConnection);
    run.start();
    return app.exec();
}
