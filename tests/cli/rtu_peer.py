#!/usr/bin/python3
"""A Modbus RTU over TCP client written apart from the program, for the command-line tests.

  rtu_peer.py PORT SLAVE read ADDR:COUNT ...      prints one JSON list of word lists
  rtu_peer.py PORT SLAVE write ADDR:W,W ...       writes each (function 0x10)
  rtu_peer.py check-sample CSV LOG ADDR:TYPE ...  every CSV value was sent by the meter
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


def check_sample(csv_path, log_path, columns):
    sent = {}   # register address -> every value the meter sent for it, as a float32
    pending = None
    with open(log_path, encoding='utf-8') as log:
        for line in log:
            parts = line.split()
            if len(parts) < 3:
                continue
            frame = bytes.fromhex(''.join(parts[2:]))
            if parts[1] == '[发]' and len(frame) == 8 and frame[1] == 3:
                pending = struct.unpack('>HH', frame[2:6])
            elif parts[1] == '[收]' and pending and frame[1] == 3 and frame[2] == 2 * pending[1]:
                data = frame[3:-2]
                for i in range(0, len(data) - 3, 2):
                    sent.setdefault(pending[0] + i // 2, set()).add(struct.unpack('>f', data[i:i + 4])[0])
                pending = None
    with open(csv_path, encoding='utf-8-sig', newline='') as f:
        rows = list(csv.reader(f))
    header, data = rows[0], rows[1:]
    if len(header) != len(columns) + 1:
        raise SystemExit('columns: %d headers for %d registers' % (len(header) - 1, len(columns)))
    for r, row in enumerate(data):
        # The time with its milliseconds.
        if datetime.datetime.fromisoformat(row[0]).microsecond % 1000 != 0 or '.' not in row[0]:
            raise SystemExit('row %d: time %r' % (r + 1, row[0]))
        for c, column in enumerate(columns):
            addr = int(column.split(':')[0], 0)
            # Every digit of the value: it reads back as exactly the float the meter sent.
            if as_float32(float(row[c + 1])) not in sent.get(addr, ()):
                raise SystemExit('row %d %s = %s: never sent' % (r + 1, header[c + 1], row[c + 1]))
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
