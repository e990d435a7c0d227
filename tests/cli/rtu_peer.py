#!/usr/bin/python3
"""A Modbus RTU over TCP client written apart from the program, for the command-line tests.

  rtu_peer.py PORT SLAVE read ADDR:COUNT ...      prints one JSON list of word lists
  rtu_peer.py PORT SLAVE write ADDR:W,W ...       writes each (function 0x10)
  rtu_peer.py check-sample CSV LOG [--meters NAME=HOST:PORT,... | --bus NAME=SLAVE,...] ADDR:TYPE ...
                                                  every CSV value was sent by the meter
  rtu_peer.py check-records XLSX LOG LAYOUT_JSON  every record field is the record the meter sent
  rtu_peer.py check-harmonics XLSX LOG LAYOUT_JSON
                                                  summary, ratios and waveforms as the meter sent them
"""
import csv
import datetime
import json
import socket
import struct
import sys


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return struct.pack('<H', crc)


def exchange(sock, frame, expect):
    sock.sendall(frame + crc16(frame))
    reply = b''
    while len(reply) < expect:
        chunk = sock.recv(4096)
        if not chunk:
            raise RuntimeError('closed')
        reply += chunk
        if len(reply) >= 5 and reply[1] & 0x80:
            raise RuntimeError('exception %d' % reply[2])
    if crc16(reply[:-2]) != reply[-2:]:
        raise RuntimeError('crc')
    return reply


def words_of(data):
    return [struct.unpack('>H', data[i:i + 2])[0] for i in range(0, len(data), 2)]


def as_float32(value):
    return struct.unpack('>f', struct.pack('>f', value))[0]


def frames_sent(log_path, by_slave=False):
    """Register address -> every value the meter sent for it, as a float32, by link (or, on
    a bus of several meters, by the slave address in the frames).

    A line is "TIME [发] HEX" or "TIME ENDPOINT [发] HEX" (several links in one log)."""
    sent = {}
    pending = {}
    with open(log_path, encoding='utf-8') as log:
        for line in log:
            parts = line.split()
            if len(parts) < 3:
                continue
            link = None
            if not parts[1].startswith('['):
                link, parts = parts[1], parts[1:]
            if parts[1] not in ('[发]', '[收]'):
                continue
            frame = bytes.fromhex(''.join(parts[2:]))
            if by_slave and frame:
                link = frame[0]
            if parts[1] == '[发]' and len(frame) == 8 and frame[1] == 3:
                pending[link] = struct.unpack('>HH', frame[2:6])
            elif parts[1] == '[收]' and pending.get(link) and frame[1] == 3 and frame[2] == 2 * pending[link][1]:
                start, _ = pending.pop(link)
                data = frame[3:-2]
                values = sent.setdefault(link, {})
                for i in range(0, len(data) - 3, 2):
                    values.setdefault(start + i // 2, set()).add(struct.unpack('>f', data[i:i + 4])[0])
    return sent


def exchanges(log_path):
    """("write" | "read", start, words) for every answered request of a one-link log, in order."""
    pending = None
    with open(log_path, encoding='utf-8') as log:
        for line in log:
            parts = line.split()
            if len(parts) < 3 or parts[1] not in ('[发]', '[收]'):
                continue
            frame = bytes.fromhex(''.join(parts[2:]))
            if parts[1] == '[发]':
                if len(frame) >= 8 and frame[1] in (3, 0x10):
                    start, count = struct.unpack('>HH', frame[2:6])
                    words = words_of(frame[7:7 + 2 * count]) if frame[1] == 0x10 else None
                    pending = (frame[1], start, count, words)
                continue
            if pending is None or frame[1] != pending[0] or crc16(frame[:-2]) != frame[-2:]:
                pending = None
                continue
            function, start, count, words = pending
            pending = None
            if function == 0x10:
                yield 'write', start, words
            elif frame[2] == 2 * count:
                yield 'read', start, words_of(frame[3:-2])


def float_of(words, i):
    return struct.unpack('>f', struct.pack('>HH', words[i], words[i + 1]))[0]


def int16_of(word):
    return word - 0x10000 if word & 0x8000 else word


def check_records(book_path, log_path, layout):
    """Every row of the record workbook holds, field by field, the record the meter sent at
    the row's page and place, every digit of it. Prints the rows and the records read."""
    import openpyxl
    first, size = layout['first'], layout['size']
    pages = {}
    page = None
    for kind, start, words in exchanges(log_path):
        if kind == 'write' and start == 0 and len(words) == 2:
            page = words[1]
        elif kind == 'read' and start == 0 and len(words) >= 2:
            page = words[1]   # the page the meter says is selected
        elif kind == 'read' and start >= first and page:
            held = pages.setdefault(page, {})
            for i, w in enumerate(words):
                held[start + i] = w
    slots = set()
    for p, held in pages.items():
        for k in range(layout['perPage']):
            base = first + k * size
            record = [held.get(base + i) for i in range(size)]
            if None not in record and any(w != 0xFFFF for w in record):
                slots.add((p, k + 1))
    ws = openpyxl.load_workbook(book_path, read_only=True).worksheets[0]
    rows = [list(r) for r in ws.iter_rows(values_only=True)]
    header, data = rows[0], rows[1:]
    fields = layout['fields']
    if len(header) != len(fields) + 5:
        raise SystemExit('columns: %d for %d fields' % (len(header), len(fields)))
    seen = set()
    for r, row in enumerate(data):
        place = (row[-2], row[-1])
        if place not in slots or place in seen:
            raise SystemExit('row %d: page %s record %s not read, or twice' % (r + 1, place[0], place[1]))
        seen.add(place)
        held = pages[place[0]]
        base = first + (place[1] - 1) * size
        words = [held[base + i] for i in range(size)]
        for c, (offset, kind) in enumerate(fields):
            cell = row[c + 1]
            if kind == 'ulong':
                sent = (words[offset] << 16) | words[offset + 1]
                ok = cell == sent
            elif kind == 'int':
                sent = int16_of(words[offset])
                ok = cell == sent
            else:
                sent = float_of(words, offset)
                ok = isinstance(cell, (int, float)) and as_float32(float(cell)) == sent
            if not ok:
                raise SystemExit('row %d %s = %r: the meter sent %r' % (r + 1, header[c + 1], cell, sent))
    print(len(data), len(slots))


def shown(value):
    """The text the harmonic page shows for a float: three decimals from 1000 on, four from
    1 on, six significant digits below, 0.000 for what is nearly zero."""
    magnitude = abs(value)
    if magnitude <= as_float32(1e-5):
        return '0.000'
    if magnitude >= 1000:
        return '%.3f' % value
    if magnitude >= 1:
        return '%.4f' % value
    return '%.6g' % value


def check_harmonics(book_path, log_path, layout):
    """The harmonic workbook against the registers the meter sent: the summary items as the
    page shows them, each order's ratios to three decimals, every waveform point converted
    with the scale and offset the meter sent. Prints the items, orders and points checked."""
    import openpyxl
    regs = {}
    for kind, start, words in exchanges(log_path):
        if kind == 'read':
            for i, w in enumerate(words):
                regs[start + i] = w

    def floats(start, count):
        return [float_of([regs[start + i], regs[start + i + 1]], 0) for i in range(0, count - 1, 2)]

    sheets = openpyxl.load_workbook(book_path, read_only=True).worksheets
    summary = {r[0]: r[1] for r in sheets[0].iter_rows(min_row=2, values_only=True)}
    if summary.get('测量单元') != layout['unitLabel']:
        raise SystemExit('unit %r' % summary.get('测量单元'))
    start = layout['summaryStart']
    for name, offset, kind in layout['items']:
        words = [regs[start + offset], regs[start + offset + 1]]
        if kind == 'ulong':
            number = (words[0] << 16) | words[1]
            expected = ('CSA' if number == 1 else 'IEC') if name == '标准' else number
        else:
            expected = float(shown(float_of(words, 0)))
        if summary.get(name) != expected:
            raise SystemExit('summary %s = %r: the meter sent %r' % (name, summary.get(name), expected))
    voltage = floats(*layout['u'])
    current = floats(*layout['i'])
    orders = list(sheets[1].iter_rows(min_row=2, values_only=True))
    if len(orders) != max(len(voltage), len(current)):
        raise SystemExit('orders: %d rows for %d ratios' % (len(orders), len(voltage)))
    for k, row in enumerate(orders):
        expected = [k + 1, float('%.3f' % voltage[k]), float('%.3f' % current[k])]
        if list(row[:3]) != expected:
            raise SystemExit('order %d: %r, the meter sent %r' % (k + 1, row, expected))
    ctrl = layout['ctrl']
    scale_u = float_of([regs[ctrl['scaleU']], regs[ctrl['scaleU'] + 1]], 0)
    scale_i = float_of([regs[ctrl['scaleI']], regs[ctrl['scaleI'] + 1]], 0)
    if ctrl['float']:
        offset_u = float_of([regs[ctrl['offsetU']], regs[ctrl['offsetU'] + 1]], 0)
        offset_i = float_of([regs[ctrl['offsetI']], regs[ctrl['offsetI'] + 1]], 0)
    else:
        offset_u, offset_i = int16_of(regs[ctrl['offsetU']]), int16_of(regs[ctrl['offsetI']])
    points = list(sheets[2].iter_rows(min_row=2, values_only=True))
    if len(points) != layout['points']:
        raise SystemExit('points: %d of %d' % (len(points), layout['points']))
    for n, row in enumerate(points):
        # (counts - offset) * scale in single precision, as the meter's numbers are.
        u = as_float32(as_float32(int16_of(regs[layout['waveU'] + n]) - offset_u) * scale_u)
        i = as_float32(as_float32(int16_of(regs[layout['waveI'] + n]) - offset_i) * scale_i)
        if row[0] != n + 1 or as_float32(row[1]) != u or as_float32(row[2]) != i:
            raise SystemExit('point %d: %r, the meter sent %r' % (n + 1, row, (u, i)))
    print(len(layout['items']), len(orders), len(points))


def significant_digits(text):
    mantissa = text.lstrip('-').lower().split('e')[0].replace('.', '')
    return len(mantissa.strip('0')) or 1


def shortest_digits(value):
    """The fewest digits, at least six, whose %g text reads back as the float."""
    for digits in range(6, 10):
        if as_float32(float('%.*g' % (digits, value))) == value:
            return digits
    return 9


def check_sample(csv_path, log_path, args):
    """Every value of a row was sent by its meter, with no more digits than it needs.

    With "--meters NAME=HOST:PORT,...", the rows are the several-meter export's (time,
    meter, address, values) and each row's values must come from that meter's link; with
    "--bus NAME=SLAVE,...", from the replies of that slave on the one line."""
    meters = None
    by_slave = args[0] == '--bus'
    if args[0] in ('--meters', '--bus'):
        meters = dict(item.split('=', 1) for item in args[1].split(','))
        if by_slave:
            meters = {name: int(addr) for name, addr in meters.items()}
        args = args[2:]
    columns = [int(column.split(':')[0], 0) for column in args]
    lead = 3 if meters else 1
    sent = frames_sent(log_path, by_slave)
    with open(csv_path, encoding='utf-8-sig', newline='') as f:
        rows = list(csv.reader(f))
    header, data = rows[0], rows[1:]
    if len(header) != len(columns) + lead:
        raise SystemExit('columns: %d headers for %d registers' % (len(header) - lead, len(columns)))
    millis = set()
    for r, row in enumerate(data):
        # The time with its milliseconds.
        micro = datetime.datetime.fromisoformat(row[0]).microsecond
        if micro % 1000 != 0 or '.' not in row[0]:
            raise SystemExit('row %d: time %r' % (r + 1, row[0]))
        millis.add(micro // 1000)
        link = None
        if meters:
            if row[1] not in meters:
                raise SystemExit('row %d: meter %r' % (r + 1, row[1]))
            link = meters[row[1]]
            if by_slave and int(row[2]) != link:
                raise SystemExit('row %d: meter %s at address %s' % (r + 1, row[1], row[2]))
        for c, addr in enumerate(columns):
            text = row[c + lead]
            value = as_float32(float(text))
            # Every digit of the value: it reads back as exactly the float the meter sent.
            if value not in sent.get(link, {}).get(addr, ()):
                raise SystemExit('row %d %s = %s: never sent' % (r + 1, header[c + lead], text))
            if significant_digits(text) > shortest_digits(value):
                raise SystemExit('row %d %s = %s: longer than needed' % (r + 1, header[c + lead], text))
    # Rows taken a tenth of a second apart do not all fall on whole seconds.
    if len(data) >= 5 and millis == {0}:
        raise SystemExit('times in whole seconds')
    print(len(data))


def main():
    if sys.argv[1] == 'check-sample':
        check_sample(sys.argv[2], sys.argv[3], sys.argv[4:])
        return
    if sys.argv[1] in ('check-records', 'check-harmonics'):
        check = check_records if sys.argv[1] == 'check-records' else check_harmonics
        check(sys.argv[2], sys.argv[3], json.loads(sys.argv[4]))
        return
    port, slave, verb = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    with socket.create_connection(('127.0.0.1', port), timeout=5) as sock:
        if verb == 'read':
            out = []
            for item in sys.argv[4:]:
                addr, count = (int(x, 0) for x in item.split(':'))
                reply = exchange(sock, struct.pack('>BBHH', slave, 3, addr, count), 5 + 2 * count)
                out.append(words_of(reply[3:-2]))
            print(json.dumps(out))
        else:
            for item in sys.argv[4:]:
                addr, values = item.split(':')
                words = [int(x, 0) for x in values.split(',')]
                frame = struct.pack('>BBHHB', slave, 0x10, int(addr, 0), len(words), 2 * len(words))
                frame += b''.join(struct.pack('>H', w) for w in words)
                exchange(sock, frame, 8)
            print('written')


main()
