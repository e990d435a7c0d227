#pragma once

#include "runinfo.h"

#include <QString>
#include <QStringList>

// Exit codes of the command-line tool, as the README and --help-all document them.
namespace CliExit {
constexpr int Ok = 0;
constexpr int Usage = 1;
constexpr int Link = 2;      // no link, or the meter does not answer
constexpr int Refused = 3;   // the meter refused, or it is another model
constexpr int Partial = 4;   // a result with gaps (some requests failed)
} // namespace CliExit

// Everything the command line (and a --config file) says. Numbers left at -1 were not given.
struct CliOptions
{
    QString command;          // info, watch, sample, harmonics, records, logging, params, multi, scan
    QStringList words;        // what follows the command: "start", "get", NAME=VALUE, FILE...

    QString model;
    bool tcp = false;
    QString host;
    quint16 port = 0;
    QString serialPort;
    int baud = -1;
    int addr = -1;
    int timeoutMs = -1;
    int settleOpenMs = -1;    // --settle: the connect sequence's waits (-1: the link's default)
    int settlePageMs = -1;
    QString configFile;
    QString lang;             // "zh" or "en"; empty: Chinese
    QString logFile;

    bool json = false;
    bool csv = false;
    int count = -1;
    double intervalS = -1;
    double durationS = -1;
    QString out;
    bool journal = false;
    int unit = -1;
    bool harmonics = false;
    bool yes = false;
    bool force = false;
    bool write = false;
    int scanFrom = -1;        // scan: the address range
    int scanTo = -1;
    bool firstOnly = false;   // scan: stop at the first meter found
    // --device, --serial-no, --operator, --note (or [runInfo] of a config file): the
    // window's test info, into every file and the journal run.
    RunInfo runInfo;
};

struct CliParse
{
    CliOptions options;
    QString error;            // a usage error, one line
    bool help = false;
    bool helpAll = false;
    bool version = false;
};

// args: the arguments after the program name. Checks what each command needs, so that a
// run never starts on options it would refuse later.
CliParse parseCliArguments(const QStringList& args);

// "90", "90s", "10m", "2h", "1d", "1.5m": seconds; false for anything else or <= 0.
bool parseDuration(const QString& text, double* seconds);

// Fills what the command line left open from an INI file of the tool's own
//   [meter]  model=5560  tcp=127.0.0.1:2000 | serial=/dev/ttyUSB0  baud=9600  addr=1  timeout=1000
//   [runInfo] device=  serial=  operator=  note=   (the window's keys: its settings file works too)
// The command line wins. False with a one-line reason.
bool applyConfigFile(const QString& path, CliOptions* options, QString* error);
// The [runInfo] group alone, for a window's settings file (multi): fields the command
// line left empty. False with a one-line reason (a text too long).
bool applyRunInfoFile(const QString& path, CliOptions* options, QString* error);

// The usage text: the commands and options (brief), one command's (when command names one
// and not all), or everything with examples and exit codes.
QString cliUsage(bool all, const QString& command = QString());
