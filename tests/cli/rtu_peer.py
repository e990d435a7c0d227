#!/usr/bin/python3
"""A Modbus RTU over TCP client written apart from the program, for the command-line tests.

  rtu_peer.py PORT SLAVE read ADDR:COUNT ...      prints one JSON list of word lists
  rtu_peer.py PORT SLAVE write ADDR:W,W ...       writes each (function 0x10)
  rtu_peer.py check-sample CSV LOG [--meters NAME=HOST:PORT,...] ADDR:TYPE ...
                                                  every CSV value was sent by the meter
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


def frames_sent(log_path):
    """Register address -> every value the meter sent for it, as a float32, by link.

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
            if parts[1] == '[发]' and len(frame) == 8 and frame[1] == 3:
                pending[link] = struct.unpack('>HH', frame[2:6])
            elif parts[1] == '[收]' and pending.get(link) and frame[1] == 3 and frame[2] == 2 * pending[link][1]:
                start, _ = pending.pop(link)
                data = frame[3:-2]
                values = sent.setdefault(link, {})
                for i in range(0, len(data) - 3, 2):
                    values.setdefault(start + i // 2, set()).add(struct.unpack('>f', data[i:i + 4])[0])
    return sent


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
    meter, address, values) and each row's values must come from that meter's link."""
    meters = None
    if args[0] == '--meters':
        meters = dict(item.split('=', 1) for item in args[1].split(','))
        args = args[2:]
    columns = [int(column.split(':')[0], 0) for column in args]
    lead = 3 if meters else 1
    sent = frames_sent(log_path)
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
