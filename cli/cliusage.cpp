/*
 * Holds the help texts of the command line tool and picks the one to show. cliUsage returns the
 * text of a single command, the short summary, or the summary followed by the long part. The texts
 * are plain constants, so nothing here checks them against the code that carries out the commands.
 * Whoever changes an option, a default or an exit code has to change the wording here as well,
 * often in the summary, the long part and the command's own entry.
 */
#include "clioptions.h"

namespace {

// The short help, and also the first half of the full one. The raw string keeps line breaks and
// spaces exactly as typed, so the columns are aligned by hand and the text starts right after the
// opening bracket to avoid a blank first line. A closing bracket directly followed by a double
// quote would end the literal, so that pair must not occur in the text.
const char* const kBrief = R"(usage: lantuo-cli [connection] COMMAND [options]

connection (every command):
  --model M            5120A, 5128A, 5340A or 5560
  --tcp HOST:PORT      Modbus RTU over TCP (RTU frames on the connection, no MBAP header)
  --serial DEVICE      serial line, 8N1  [--baud N, default the model's]
  --addr N             slave address 1-247 (default 1)
  --timeout MS         reply time-out, 300-60000 (default 1000)
  --settle MS[,MS]     the connect sequence's waits: link open -> page write, and its
                       answer -> information read (one value: both). Default: none
                       over TCP; 300,100 on a serial line, as the window waits
  --config FILE        [meter] model= tcp= | serial= baud= addr= timeout= settle=
                       [runInfo] device= serial= operator= note=  (the command line wins)
  --lang zh|en         names and messages (default zh)
  --log FILE           every frame and link error, as the window's communication log

commands:
  info                                  device information and the model check
  watch [--count N] [--interval S]      realtime values (a table; JSON lines or --csv when piped)
  sample --interval S (--count N | --duration D) --out FILE.csv|FILE.xlsx [--journal]
  logging start|stop|clear [--yes]      the 5560's logging switch
  params get [NAME|ADDR ...]            settings (all when none named)
  params set NAME=VALUE ... [--force]   write settings (range rules as in the window)
  params save FILE                      read every setting into a settings file
  params load FILE [--write]            show (or write) a settings file's values
  scan [--from A --to B] [--first]      find meters: every address (serial: at --baud, or at
                                        each of the seven rates), one information read each
  multi --config FILE sample ...        several meters, as the multi-meter page samples them

  COMMAND --help   that command alone, with an example
  --help-all       everything, with examples and exit codes
)";

// Meant to follow kBrief: the line break right after the opening bracket makes the blank line
// between the two parts. Some numbers repeat values from the code, such as the one second of watch
// (kDefaultWatchSeconds) and the scan range 1-247 (startScan), and must change together with them.
// The exit codes are what scripts rely on, so they have to agree with the outcomes passed to
// finish: a scan without a find, for example, ends with the link code. The %1 is literal help
// text; passing this string through QString::arg would replace it.
const char* const kMore = R"(
options of the commands:
  --count N        rows to take (watch: until Ctrl-C when not given)
  --interval S     whole seconds between samples, 0 = as fast as the link allows (watch: 1)
  --duration D     how long to sample: 90, 90s, 10m, 2h, 1d
  --out FILE       the file to write; .csv is UTF-8 with a byte order mark, .xlsx a workbook
  --journal        journal the run in the window's sampling journal as well
  --device TEXT, --serial-no TEXT, --operator TEXT, --note TEXT
                   the test info (被测设备, 序列号, 操作员, 备注) of sample, multi, records and
                   harmonics, as the window's "测试信息": the workbook's last sheet "测试信息",
                   the journal run's info. At most 100 characters (the note 200). Also the
                   [runInfo] group of --config (multi: of the window's settings file)
  %1 in --out      becomes DEVICE_SERIAL-NO_yyyyMMdd_HHmmss (the run's start; without the
                   parts not given), as the window names its exports
  --json, --csv    the format on stdout (default: a table on a terminal, JSON lines when piped)
  --force          go on although the meter reports another model; write outside a range
  --yes            clear without asking
  --write          params load: write the file's values to the meter
  --from, --to     scan: the address range (default 1-247); --first stops at the first find

Data goes to stdout or the --out file only; progress and messages go to stderr (a bar on a
terminal, percentages otherwise). Ctrl-C during sample ends the run cleanly and writes the
rows taken so far.

exit codes:
  0  done
  1  usage: a wrong option, a file that cannot be read or written
  2  link: it cannot be opened, it was lost, or the meter does not answer
  3  the meter refused (an exception reply, a value out of range) or is another model
  4  a partial result: some requests failed, or the run ended early

examples:
  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 info
  lantuo-cli --model 5340A --serial /dev/ttyUSB0 --baud 9600 --addr 3 watch --count 5 --json
  lantuo-cli --config station.ini sample --interval 1 --duration 10m --out run.xlsx --journal
  lantuo-cli --config station.ini --device PSU-12 --serial-no 0042 --operator Li records --out 存储数据_%1.xlsx
  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 params save meter.json
  lantuo-cli --model 5560 --tcp 127.0.0.1:2001 params load meter.json --write
  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 logging clear --yes
  lantuo-cli --serial /dev/ttyUSB0 scan --from 1 --to 32
)";

// One command and its complete help text. Both members point to string literals, which live as
// long as the program, so nothing has to be freed.
struct CommandHelp
{
    // Compared exactly and with regard to case, so it has to be spelled as the command is typed,
    // in plain Latin letters.
    const char* name;
    // Decoded as UTF-8 by cliUsage, since a text may contain Chinese setting names. It ends with a
    // line break, which the closing hint of cliUsage counts on for its blank line.
    const char* text;
};

// Searched from the top by cliUsage, so the order has no effect as long as each name occurs once.
// The loop takes its length from the array, so a new command needs only a new entry, without a
// count or an end mark. A command missing here still gets help, but only the general summary. The
// line in kBrief is separate and has to be added by hand.
const CommandHelp kCommands[] = {
    {"info", R"(usage: lantuo-cli [connection] info [--json]

The device information read by the connect sequence, and the model check: a table, or one
JSON object with --json ("model", "info", "modelMatches", "mismatch"). Exit code 3 when the
meter reports another model than --model.

  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 info --json
)"},
    {"watch", R"(usage: lantuo-cli [connection] watch [--count N] [--interval S] [--json | --csv]

The realtime values, one sample per interval (default 1 s; 0 = as fast as the link allows),
until N samples or Ctrl-C. A table on a terminal; JSON lines when piped (--json), or CSV.

  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 watch --count 5 --interval 0 --json
)"},
    {"sample", R"(usage: lantuo-cli [connection] sample --interval S (--count N | --duration D)
                          --out FILE.csv|FILE.xlsx [--journal]

The sampling rows of the window: the time to the millisecond, then every realtime value
with every digit the meter sent. D: 90, 90s, 10m, 2h, 1d. --journal also keeps the run in
the window's sampling journal. Ctrl-C ends the run and writes the rows taken so far.

  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 sample --interval 1 --duration 10m --out run.xlsx

Test info: --device, --serial-no, --operator, --note (see --help-all).
)"},
    {"harmonics", R"(usage: lantuo-cli [connection] harmonics [--unit U] --out FILE.xlsx

One harmonic read of unit U (default 1): the workbook of the harmonic page (summary,
ratios, waveform).

  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 harmonics --unit 2 --out harmonics.xlsx

Test info: --device, --serial-no, --operator, --note (see --help-all).
)"},
    {"records", R"(usage: lantuo-cli [connection] records [--harmonics] --out FILE.xlsx

The meter's stored records (5560), with their harmonics when asked, as the window's record
read writes them. Refused (exit 3) while the meter logs; exit 4 when records were missed or
carry a wrong checksum.

  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 records --harmonics --out records.xlsx

Test info: --device, --serial-no, --operator, --note (see --help-all).
)"},
    {"logging", R"(usage: lantuo-cli [connection] logging start|stop|clear [--yes]

The 5560's logging switch. clear erases every stored record: it asks on a terminal, and
without one needs --yes.

  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 logging clear --yes
)"},
    {"params", R"(usage: lantuo-cli [connection] params get [NAME|ADDR ...] [--json | --csv]
       lantuo-cli [connection] params set NAME=VALUE ... [--force]
       lantuo-cli [connection] params save FILE
       lantuo-cli [connection] params load FILE [--write]

The settings: read (all when none named), write (each value checked against its range
first; --force writes it anyway), saved to or loaded from the window's settings file
(load shows the file's values, --write writes them).

  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 params set 0x0042=5 求平均次数=3
  lantuo-cli --model 5560 --tcp 127.0.0.1:2001 params load meter.json --write
)"},
    {"multi", R"(usage: lantuo-cli --config FILE multi sample --interval S (--count N | --duration D)
                          --out FILE.csv|FILE.xlsx

Several meters as the multi-meter page samples them: the device list, model, link, port,
baud rate and interval of the window's settings file (the command line wins for --model,
--serial, --baud and --interval). Rows meter by meter: time to the millisecond, meter,
address, every value with every digit the meter sent.

  lantuo-cli --config LantuoHMI.conf multi sample --interval 0 --count 100 --out meters.csv

Test info: --device, --serial-no, --operator, --note (see --help-all).
)"},
    {"scan", R"(usage: lantuo-cli (--tcp HOST:PORT | --serial DEVICE [--baud N]) scan
                          [--from A --to B] [--first] [--json | --csv]

Finds meters: one information read per address (default 1-247), on a serial line at --baud
or at each of the seven rates. A line per meter found; exit 2 when none answers.

  lantuo-cli --serial /dev/ttyUSB0 scan --from 1 --to 32
)"},
};

} // namespace

// Returns the text and leaves printing to the caller. all takes precedence over command: with all
// set, the command name is ignored and the summary is returned with the long part behind it.
QString cliUsage(bool all, const QString& command)
{
    if (!all) {
        // A plain search is enough for a handful of entries. When no name matches, an empty
        // command included, the loop simply ends and the short summary below is the answer, so a
        // mistyped command is not reported here.
        for (const CommandHelp& c : kCommands) {
            // The command texts leave out the connection options, so the returned text closes with
            // a hint where to find them. Its leading line break sets it apart from the text above.
            if (command == QLatin1String(c.name))
                return QString::fromUtf8(c.text)
                       + QStringLiteral("\nconnection options: lantuo-cli --help; everything: lantuo-cli --help-all\n");
        }
    }
    // fromUtf8 keeps the Chinese words in the texts intact, provided the literals are compiled as
    // UTF-8; a Latin-1 conversion would garble them.
    QString text = QString::fromUtf8(kBrief);
    if (all)
        text += QString::fromUtf8(kMore);
    return text;
}
