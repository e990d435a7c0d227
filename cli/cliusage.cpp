#include "clioptions.h"

namespace {

const char* const kBrief = R"(usage: lantuo-cli [connection] COMMAND [options]

connection (every command):
  --model M            5120A, 5128A, 5340A or 5560
  --tcp HOST:PORT      Modbus RTU over TCP (RTU frames on the connection, no MBAP header)
  --serial DEVICE      serial line, 8N1  [--baud N, default the model's]
  --addr N             slave address 1-247 (default 1)
  --timeout MS         reply time-out, 300-60000 (default 1000)
  --config FILE        [meter] model= tcp= | serial= baud= addr= timeout= (the command line wins)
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

  --help-all   everything, with examples and exit codes
)";

const char* const kMore = R"(
options of the commands:
  --count N        rows to take (watch: until Ctrl-C when not given)
  --interval S     seconds between samples, 0 = as fast as the link allows (watch: 1)
  --duration D     how long to sample: 90, 90s, 10m, 2h, 1d
  --out FILE       the file to write; .csv is UTF-8 with a byte order mark, .xlsx a workbook
  --journal        journal the run in the window's sampling journal as well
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
  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 params save meter.json
  lantuo-cli --model 5560 --tcp 127.0.0.1:2001 params load meter.json --write
  lantuo-cli --model 5560 --tcp 127.0.0.1:2000 logging clear --yes
  lantuo-cli --serial /dev/ttyUSB0 scan --from 1 --to 32
)";

} // namespace

QString cliUsage(bool all)
{
    QString text = QString::fromUtf8(kBrief);
    if (all)
        text += QString::fromUtf8(kMore);
    return text;
}
