/*
 * Turns the argument list into checked options or one error text. parseCliArguments takes the
 * words and options first, then lets the config file fill what the command line left unset, and
 * only then tests the link, the model and the needs of the command on the merged result; that
 * order is what makes the command line win. Values from either source go through takeValue or
 * takeRunInfo, so both obey the same ranges. Helpers report failure as a text, with an empty one
 * for success. A negative number or an empty string marks an option that was not given.
 */
#include "clioptions.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <cmath>
#include <iterator>

namespace {

constexpr int kMaxSlaveAddress = 247;
constexpr int kMaxUnit = 4;
constexpr int kMinTimeoutMs = 300;
constexpr int kMaxTimeoutMs = 60000;
constexpr int kMaxSettleMs = 10000;

// The words accepted as a command. A new one without a branch in checkCommand falls to its last
// else, which refuses any further word after it.
const QSet<QString>& commands()
{
    static const QSet<QString> names{QStringLiteral("info"),      QStringLiteral("watch"),
                                     QStringLiteral("sample"),    QStringLiteral("harmonics"),
                                     QStringLiteral("records"),   QStringLiteral("logging"),
                                     QStringLiteral("params"),    QStringLiteral("multi"),
                                     QStringLiteral("scan")};
    return names;
}

// Options that take a value; the others are switches.
const QSet<QString>& valueOptions()
{
    // A name added here needs a branch in takeValue as well: without one the option is accepted
    // and its value dropped, because takeValue ends in success for a name it does not know.
    static const QSet<QString> names{
        QStringLiteral("model"), QStringLiteral("tcp"),      QStringLiteral("serial"),
        QStringLiteral("baud"),  QStringLiteral("addr"),     QStringLiteral("timeout"),
        QStringLiteral("settle"), QStringLiteral("config"),  QStringLiteral("lang"),
        QStringLiteral("log"),
        QStringLiteral("count"), QStringLiteral("interval"), QStringLiteral("duration"),
        QStringLiteral("out"),   QStringLiteral("unit"),     QStringLiteral("from"),
        QStringLiteral("to"),    QStringLiteral("device"),   QStringLiteral("serial-no"),
        QStringLiteral("operator"), QStringLiteral("note")};
    return names;
}

// Looked up before valueOptions, so a name in both sets would act as a switch and never get its
// value. The same names must be handled in takeSwitch, which ignores one it does not know.
const QSet<QString>& switchOptions()
{
    static const QSet<QString> names{QStringLiteral("json"),    QStringLiteral("csv"),
                                     QStringLiteral("journal"), QStringLiteral("harmonics"),
                                     QStringLiteral("yes"),     QStringLiteral("force"),
                                     QStringLiteral("write"),   QStringLiteral("help"),
                                     QStringLiteral("help-all"), QStringLiteral("version"),
                                     QStringLiteral("first")};
    return names;
}

// Both bounds are inclusive. On failure *out keeps its value, so an option that is still unset
// stays so. Base 10 is fixed: "010" is ten and "0x10" is refused.
bool parseInt(const QString& text, int low, int high, int* out)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

bool parseHostPort(const QString& text, QString* host, quint16* port)
{
    // The last colon splits, so a host may hold colons itself: "::1:502" gives host "::1" and port
    // 502. A result of -1 means no colon and 0 an empty host; both are refused.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    int p = 0;
    if (!parseInt(text.mid(colon + 1), 1, 65535, &p))
        return false;
    *host = text.left(colon);
    *port = quint16(p);
    return true;
}

// The shape "--name: text" is relied on: applyConfigFile cuts the two dashes off and
// applyRunInfoFile keeps only what follows the first ": ".
QString need(const QString& option, const QString& what)
{
    return QStringLiteral("--%1: %2").arg(option, what);
}

// The test info's options in the order of RunInfo's fields, and the keys of the window's
// settings group that holds them.
const char* const kRunInfoOptions[] = {"device", "serial-no", "operator", "note"};
// Index for index the same fields as kRunInfoOptions, though the second is spelled differently.
// applyRunInfoFile uses one index for both arrays and for RunInfo's values, so a new field goes at
// the same place in each.
const char* const kRunInfoKeys[] = {"device", "serial", "operator", "note"};
const char* const kRunInfoGroup = "runInfo";

// The index serves kRunInfoOptions and the list from RunInfo::values() alike; -1 tells takeValue
// that the option is not part of the test info.
int runInfoField(const QString& option)
{
    for (int i = 0; i < int(std::size(kRunInfoOptions)); ++i) {
        if (option == QLatin1String(kRunInfoOptions[i]))
            return i;
    }
    return -1;
}

// A text longer than the window's field takes is refused, not cut: a script learns it.
QString takeRunInfo(int field, const QString& value, RunInfo* info)
{
    // Field 3 is the note, the last of kRunInfoOptions, which has a limit of its own.
    const int longest = field == 3 ? RunInfo::MaxNoteLength : RunInfo::MaxFieldLength;
    // Trimmed before it is measured, so blanks at the ends do not count towards the limit. size()
    // counts UTF-16 units: a character outside the basic plane counts as two.
    const QString text = value.trimmed();
    if (text.size() > longest)
        return need(QString::fromLatin1(kRunInfoOptions[field]),
                    QStringLiteral("at most %1 characters, got %2").arg(longest).arg(text.size()));
    // The whole list is taken out, one entry replaced and the RunInfo built again, which keeps the
    // other fields as they were.
    QStringList values = info->values();
    values[field] = text;
    *info = RunInfo::fromValues(values);
    return QString();
}

// One option's value into the options; an empty result is success.
QString takeValue(const QString& name, const QString& value, CliOptions* o)
{
    int n = 0;
    if (name == QLatin1String("model")) {
        o->model = value;
    } else if (name == QLatin1String("tcp")) {
        if (!parseHostPort(value, &o->host, &o->port))
            return need(name, QStringLiteral("HOST:PORT expected, got \"%1\"").arg(value));
        // Set only once host and port have parsed; the later checks for a link look at this flag
        // and not at the host.
        o->tcp = true;
    } else if (name == QLatin1String("serial")) {
        o->serialPort = value;
    } else if (name == QLatin1String("baud")) {
        if (!parseInt(value, 1, 4000000, &o->baud))
            return need(name, QStringLiteral("a baud rate expected, got \"%1\"").arg(value));
    } else if (name == QLatin1String("addr")) {
        if (!parseInt(value, 1, kMaxSlaveAddress, &o->addr))
            return need(name, QStringLiteral("a slave address 1-%1 expected, got \"%2\"").arg(kMaxSlaveAddress).arg(value));
    } else if (name == QLatin1String("timeout")) {
        // The link ignores a time-out that comes sooner than 300 ms after a write.
        if (!parseInt(value, kMinTimeoutMs, kMaxTimeoutMs, &o->timeoutMs))
            return need(name, QStringLiteral("milliseconds %1-%2 expected, got \"%3\"").arg(kMinTimeoutMs).arg(kMaxTimeoutMs).arg(value));
    } else if (name == QLatin1String("settle")) {
        // MS: both waits; OPEN,PAGE: each of them.
        const QStringList parts = value.split(QLatin1Char(','));
        // A single number is both the first and the last part, so "300" sets both waits to 300,
        // while "300,100" sets 300 for the opening and 100 for the page. "300," is refused because
        // its empty second part is no number.
        if (parts.size() > 2 || !parseInt(parts.first().trimmed(), 0, kMaxSettleMs, &o->settleOpenMs)
            || !parseInt(parts.last().trimmed(), 0, kMaxSettleMs, &o->settlePageMs))
            return need(name, QStringLiteral("milliseconds 0-%1 (MS or OPEN,PAGE) expected, got \"%2\"").arg(kMaxSettleMs).arg(value));
    } else if (name == QLatin1String("config")) {
        o->configFile = value;
    } else if (name == QLatin1String("lang")) {
        if (value != QLatin1String("zh") && value != QLatin1String("en"))
            return need(name, QStringLiteral("zh or en expected, got \"%1\"").arg(value));
        o->lang = value;
    } else if (name == QLatin1String("log")) {
        o->logFile = value;
    } else if (name == QLatin1String("count")) {
        if (!parseInt(value, 1, 1000000000, &o->count))
            return need(name, QStringLiteral("a positive number expected, got \"%1\"").arg(value));
    } else if (name == QLatin1String("interval")) {
        bool ok = false;
        // "nan" converts without an error and passes both range tests, but it is unequal to its
        // own floor, so the last test refuses it.
        const double s = value.toDouble(&ok);
        // The sampling pages take whole seconds; 0.5 would silently become 1.
        if (!ok || s < 0 || s > 86400 || s != std::floor(s))
            return need(name, QStringLiteral("whole seconds 0-86400 expected, got \"%1\"").arg(value));
        // Zero is a valid interval, which is why checkCommand tests for a negative one to find it
        // missing.
        o->intervalS = s;
    } else if (name == QLatin1String("duration")) {
        if (!parseDuration(value, &o->durationS))
            return need(name, QStringLiteral("a duration such as 90, 90s, 10m, 2h expected, got \"%1\"").arg(value));
    } else if (name == QLatin1String("out")) {
        o->out = value;
    } else if (name == QLatin1String("from") || name == QLatin1String("to")) {
        if (!parseInt(value, 1, kMaxSlaveAddress, name == QLatin1String("from") ? &o->scanFrom : &o->scanTo))
            return need(name, QStringLiteral("a slave address 1-%1 expected, got \"%2\"").arg(kMaxSlaveAddress).arg(value));
    } else if (runInfoField(name) >= 0) {
        return takeRunInfo(runInfoField(name), value, &o->runInfo);
    } else if (name == QLatin1String("unit")) {
        if (!parseInt(value, 1, kMaxUnit, &n))
            return need(name, QStringLiteral("a unit 1-%1 expected, got \"%2\"").arg(kMaxUnit).arg(value));
        o->unit = n;
    }
    return QString();
}

// Takes the whole CliParse because help, help-all and version are kept beside the options: they
// end the parse early and are no setting of a command.
void takeSwitch(const QString& name, CliParse* p)
{
    CliOptions& o = p->options;
    if (name == QLatin1String("json"))
        o.json = true;
    else if (name == QLatin1String("csv"))
        o.csv = true;
    else if (name == QLatin1String("journal"))
        o.journal = true;
    else if (name == QLatin1String("harmonics"))
        o.harmonics = true;
    else if (name == QLatin1String("yes"))
        o.yes = true;
    else if (name == QLatin1String("force"))
        o.force = true;
    else if (name == QLatin1String("write"))
        o.write = true;
    else if (name == QLatin1String("help"))
        p->help = true;
    else if (name == QLatin1String("help-all"))
        p->helpAll = true;
    else if (name == QLatin1String("version"))
        p->version = true;
    else if (name == QLatin1String("first"))
        o.firstOnly = true;
}

bool hasSuffix(const QString& path, const char* suffix)
{
    // Only the part after the last dot counts, in either case: "run.1.XLSX" matches "xlsx",
    // "run.xlsx.bak" does not. The suffix is passed without its dot.
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

// What each command needs, once the command line and the config file are both read.
QString checkCommand(const CliOptions& o)
{
    const QString& c = o.command;
    // value(0) gives an empty string when there are no words, where at(0) would need a check
    // first.
    const QString first = o.words.value(0);
    if (c == QLatin1String("sample")) {
        if (o.intervalS < 0)
            return QStringLiteral("sample: --interval S is required");
        // Equal means both are missing or both are given, and either is refused. With --count 10
        // alone the test is false == true, so it passes.
        if ((o.count < 0) == (o.durationS < 0))
            return QStringLiteral("sample: give either --count N or --duration D");
        if (o.out.isEmpty() || !(hasSuffix(o.out, "csv") || hasSuffix(o.out, "xlsx")))
            return QStringLiteral("sample: --out FILE.csv or FILE.xlsx is required");
    } else if (c == QLatin1String("harmonics") || c == QLatin1String("records")) {
        if (o.out.isEmpty() || !hasSuffix(o.out, "xlsx"))
            return QStringLiteral("%1: --out FILE.xlsx is required").arg(c);
    } else if (c == QLatin1String("logging")) {
        // The size is tested too, so "logging start stop" is refused and does not run its first
        // word.
        if (o.words.size() != 1 || !QStringList{QStringLiteral("start"), QStringLiteral("stop"), QStringLiteral("clear")}.contains(first))
            return QStringLiteral("logging: start, stop or clear expected");
    } else if (c == QLatin1String("params")) {
        if (first == QLatin1String("get"))
            return QString();
        if (first == QLatin1String("set")) {
            if (o.words.size() < 2)
                return QStringLiteral("params set: NAME=VALUE expected");
            for (int i = 1; i < o.words.size(); ++i) {
                // Refuses a missing "=" (-1) and an empty name (0). "NAME=" passes with an empty
                // value, and so does a value that holds a further "=".
                if (o.words.at(i).indexOf(QLatin1Char('=')) <= 0)
                    return QStringLiteral("params set: \"%1\" is not NAME=VALUE").arg(o.words.at(i));
            }
            return QString();
        }
        if (first == QLatin1String("save") || first == QLatin1String("load")) {
            if (o.words.size() != 2)
                return QStringLiteral("params %1: one FILE expected").arg(first);
            return QString();
        }
        return QStringLiteral("params: get, set, save or load expected");
    } else if (c == QLatin1String("multi")) {
        if (first != QLatin1String("sample") || o.words.size() != 1)
            return QStringLiteral("multi: only \"multi --config FILE sample ...\" is known");
        if (o.configFile.isEmpty())
            return QStringLiteral("multi: --config FILE (the device list) is required");
        // Refused rather than ignored: a script must not believe its rows were journaled.
        if (o.journal)
            return QStringLiteral("multi: --journal is not supported; the --out file holds the rows");
        // multi obeys the rules of sample for interval, count or duration, and file. The copy
        // drops its word "sample" and goes through this function once more as a plain sample
        // command, so the rules are kept in one place and the messages begin with "sample:".
        CliOptions sample = o;
        sample.command = QStringLiteral("sample");
        sample.words.clear();
        return checkCommand(sample);
    } else if (!o.words.isEmpty()) {
        return QStringLiteral("%1: unexpected \"%2\"").arg(c, first);
    }
    // watch takes no words and has no branch above, so its own rule is tested after the chain.
    if (c == QLatin1String("watch") && o.json && o.csv)
        return QStringLiteral("watch: --json and --csv exclude each other");
    return QString();
}

} // namespace

// One unit letter at the end, in either case, and none means seconds: "10m" is 10 * 60 = 600 and
// "1.5h" is 1.5 * 3600 = 5400. Units do not combine: "1h30m" loses its "m", and the remaining
// "1h30" is no number.
bool parseDuration(const QString& text, double* seconds)
{
    QString t = text.trimmed().toLower();
    double scale = 1;
    if (t.endsWith(QLatin1Char('s'))) {
        t.chop(1);
    } else if (t.endsWith(QLatin1Char('m'))) {
        scale = 60;
        t.chop(1);
    } else if (t.endsWith(QLatin1Char('h'))) {
        scale = 3600;
        t.chop(1);
    } else if (t.endsWith(QLatin1Char('d'))) {
        scale = 86400;
        t.chop(1);
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Written as !(v > 0) so that NaN is refused along with zero and negative values; v <= 0 would
    // let it through.
    if (!ok || !(v > 0))
        return false;
    *seconds = v * scale;
    return true;
}

// Stops at the first error, which p.error then holds; an empty p.error means success. Of an option
// given twice the later value stands.
CliParse parseCliArguments(const QStringList& args)
{
    CliParse p;
    CliOptions& o = p.options;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // A bare "--" and anything with a single dash count as words, not options. The first word
        // is the command and the rest are its arguments, wherever options stand between them.
        if (!a.startsWith(QLatin1String("--")) || a.size() == 2) {
            if (o.command.isEmpty())
                o.command = a;
            else
                o.words << a;
            continue;
        }
        QString name = a.mid(2);
        QString value;
        bool inlineValue = false;
        // Split at the first "=", so "--note=a=b" is the option note with the value "a=b".
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        if (switchOptions().contains(name)) {
            if (inlineValue) {
                p.error = QStringLiteral("--%1 takes no value").arg(name);
                return p;
            }
            takeSwitch(name, &p);
            continue;
        }
        if (!valueOptions().contains(name)) {
            p.error = QStringLiteral("unknown option --%1").arg(name);
            return p;
        }
        // Asks the flag and not value.isEmpty(), since "--note=" gives an empty value on purpose
        // and must not swallow the next argument.
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                p.error = QStringLiteral("--%1 needs a value").arg(name);
                return p;
            }
            // The next argument is taken whatever it looks like: "--note --json" makes "--json"
            // the note and does not set the switch.
            value = args.at(++i);
        }
        p.error = takeValue(name, value, &o);
        if (!p.error.isEmpty())
            return p;
    }
    // Comes before the tests for a command and a link, so that "--help" works alone. An error
    // earlier in the loop has already returned.
    if (p.help || p.helpAll || p.version)
        return p;
    if (o.command.isEmpty()) {
        p.error = QStringLiteral("no command given (see --help)");
        return p;
    }
    if (!commands().contains(o.command)) {
        p.error = QStringLiteral("unknown command \"%1\" (see --help)").arg(o.command);
        return p;
    }
    // Read after the loop, so the place of --config on the command line does not matter, and
    // before the link and model tests, which the file may satisfy.
    if (!o.configFile.isEmpty()) {
        // For multi the file is the device list, so only its test info is read here and the
        // [meter] group is left alone.
        const bool read = o.command == QLatin1String("multi") ? applyRunInfoFile(o.configFile, &o, &p.error)
                                                               : applyConfigFile(o.configFile, &o, &p.error);
        if (!read)
            return p;
    }
    // The config file gives a link only when the command line gave none, so two links at this
    // point come from the same source.
    if (o.tcp && !o.serialPort.isEmpty()) {
        p.error = QStringLiteral("give either --tcp HOST:PORT or --serial DEVICE, not both");
        return p;
    }
    if (o.command != QLatin1String("multi")) {
        if (!o.tcp && o.serialPort.isEmpty()) {
            p.error = QStringLiteral("no link: give --tcp HOST:PORT or --serial DEVICE (or --config FILE)");
            return p;
        }
        // scan runs without a model; multi skips this block, as its devices come from the config
        // file.
        if (o.model.isEmpty() && o.command != QLatin1String("scan")) {
            p.error = QStringLiteral("no model: give --model (5120A, 5128A, 5340A or 5560)");
            return p;
        }
    }
    // "%1" in the file name: the run's start time, after the device and serial number as
    // the window names its exports.
    if (o.out.contains(QLatin1String("%1")))
        o.out = RunInfo::exportFileName(o.out, QDateTime::currentDateTime(), o.runInfo.fileNameTag());
    // Last, because it judges the merged options, and the suffix it tests is that of the final
    // file name.
    p.error = checkCommand(o);
    return p;
}

bool applyConfigFile(const QString& path, CliOptions* o, QString* error)
{
    const QFileInfo info(path);
    // QSettings opens a missing file as an empty one without complaint, so a mistyped path would
    // otherwise pass as a file with no settings.
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("--config: cannot read \"%1\"").arg(path);
        return false;
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("meter"));
    const QStringList keys = ini.childKeys();
    static const QSet<QString> known{QStringLiteral("model"), QStringLiteral("tcp"),  QStringLiteral("serial"),
                                     QStringLiteral("baud"),  QStringLiteral("addr"), QStringLiteral("timeout"),
                                     QStringLiteral("settle")};
    for (const QString& key : keys) {
        // The set is narrower than valueOptions: "out" or "count" in [meter] is an error here,
        // though takeValue would accept it.
        if (!known.contains(key)) {
            *error = QStringLiteral("--config %1: unknown key \"%2\" in [meter]").arg(path, key);
            return false;
        }
    }
    if (!applyRunInfoFile(path, o, error))
        return false;
    // The values are gathered in a fresh CliOptions, so a bad key returns before any link or model
    // setting of *o is touched, and the merge below can tell what the file really gave.
    CliOptions fromFile;
    for (const QString& key : keys) {
        // An unquoted "300,100" reads back as a list.
        const QString value = ini.value(key).toStringList().join(QLatin1Char(',')).trimmed();
        const QString e = takeValue(key, value, &fromFile);
        // mid(2) takes the dashes off, as the message is about a key in the file: "--baud: ..."
        // becomes "baud: ...".
        if (!e.isEmpty()) {
            *error = QStringLiteral("--config %1: %2").arg(path, e.mid(2));
            return false;
        }
    }
    if (o->model.isEmpty())
        o->model = fromFile.model;
    // The link is taken as a whole or not at all. With --serial on the command line a tcp key in
    // the file is dropped; merged field by field, the two would meet and be refused as a double
    // link.
    if (!o->tcp && o->serialPort.isEmpty()) {
        o->tcp = fromFile.tcp;
        o->host = fromFile.host;
        o->port = fromFile.port;
        o->serialPort = fromFile.serialPort;
    }
    if (o->baud < 0)
        o->baud = fromFile.baud;
    if (o->addr < 0)
        o->addr = fromFile.addr;
    if (o->timeoutMs < 0)
        o->timeoutMs = fromFile.timeoutMs;
    // takeValue sets both waits or fails, so the first one tells for the pair.
    if (o->settleOpenMs < 0) {
        o->settleOpenMs = fromFile.settleOpenMs;
        o->settlePageMs = fromFile.settlePageMs;
    }
    return true;
}

// Fills the test info from the file's runInfo group. applyConfigFile calls it for single-meter
// commands and parseCliArguments directly for multi. Fields filled before an error stay in *o, so
// the caller has to give up on false, as both do.
bool applyRunInfoFile(const QString& path, CliOptions* o, QString* error)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("--config: cannot read \"%1\"").arg(path);
        return false;
    }
    QSettings ini(path, QSettings::IniFormat);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // A file written by hand holds UTF-8 (Qt 6 reads it so always); the escapes the
    // window writes read the same either way.
    ini.setIniCodec("UTF-8");
#endif
    ini.beginGroup(QLatin1String(kRunInfoGroup));
    for (int i = 0; i < int(std::size(kRunInfoKeys)); ++i) {
        // A text from the command line wins. An empty one, as from "--note=", does not count as
        // given, and the file's text is used.
        if (!o->runInfo.values().at(i).isEmpty())
            continue;
        // A note with a comma reads back as a list.
        const QString text = ini.value(QLatin1String(kRunInfoKeys[i])).toStringList().join(QLatin1Char(','));
        // A missing key reads as an empty text, which passes, so the group and each of its keys
        // are optional.
        const QString e = takeRunInfo(i, text, &o->runInfo);
        // section(..., 1) drops the option name up to the first ": ", because the message names
        // the file's key instead: for the second field "serial" and not "--serial-no".
        if (!e.isEmpty()) {
            *error = QStringLiteral("--config %1: [%2] %3: %4")
                         .arg(path, QLatin1String(kRunInfoGroup), QLatin1String(kRunInfoKeys[i]), e.section(QLatin1String(": "), 1));
            return false;
        }
    }
    return true;
}
