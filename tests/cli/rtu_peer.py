#!/usr/bin/python3
"""A Modbus RTU over TCP client written apart from the program, for the command-line tests.

  rtu_peer.py PORT SLAVE read ADDR:COUNT ...      prints one JSON list of word lists
  rtu_peer.py PORT SLAVE write ADDR:W,W ...       writes each (function 0x10)
  rtu_peer.py check-sample CSV LOG ADDR:TYPE ...  every CSV value was sent by the meter
"""
import csv
from decimal import Decimal, ROUND_HALF_UP, localcontext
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


def value_texts(words, kind):
    if kind == 'float':
        v = struct.unpack('>f', struct.pack('>HH', words[0], words[1]))[0]
    else:
        v = float((words[0] << 16) | words[1])
        # The program holds every value as a single-precision float.
        v = struct.unpack('>f', struct.pack('>f', v))[0]
    # Six significant digits; a float that lies exactly halfway (1710.125) may be rounded
    # either way, so both roundings of a tie are the value the meter sent.
    texts = {'%g' % v}
    with localcontext() as ctx:
        ctx.rounding = ROUND_HALF_UP
        texts.add('%g' % float(format(Decimal(v), '.6g')))
    return texts


def check_sample(csv_path, log_path, columns):
    sent = {}   # register address -> texts of every value the meter sent for it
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
                words = words_of(frame[3:-2])
                for i in range(len(words) - 1):
                    sent.setdefault(pending[0] + i, set()).add(tuple(words[i:i + 2]))
                pending = None
    with open(csv_path, encoding='utf-8-sig', newline='') as f:
        rows = list(csv.reader(f))
    header, data = rows[0], rows[1:]
    if len(header) != len(columns) + 1:
        raise SystemExit('columns: %d headers for %d registers' % (len(header) - 1, len(columns)))
    for r, row in enumerate(data):
        for c, spec in enumerate(columns):
            addr, kind = spec.split(':')
            texts = set().union(*(value_texts(list(w), kind) for w in sent.get(int(addr, 0), ())))
            if row[c + 1] not in texts:
                raise SystemExit('row %d %s = %s: never sent (%s)' % (r + 1, header[c + 1], row[c + 1], sorted(texts)[:5]))
    print(len(data))


def main():
    if sys.argv[1] == 'check-sample':
        check_sample(sys.argv[2], sys.argv[3], sys.argv[4:])
        return
    port, slave, verb = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    with socket.create_connection(('127.0.0.1', port), timeout=5) as sock:
        if verb == 'read':
            out = []
            for spec in sys.argv[4:]:
                addr, count = (int(x, 0) for x in spec.split(':'))
                reply = exchange(sock, struct.pack('>BBHH', slave, 3, addr, count), 5 + 2 * count)
                out.append(words_of(reply[3:-2]))
            print(json.dumps(out))
        else:
            for spec in sys.argv[4:]:
                addr, values = spec.split(':')
                words = [int(x, 0) for x in values.split(',')]
                frame = struct.pack('>BBHHB', slave, 0x10, int(addr, 0), len(words), 2 * len(words))
                frame += b''.join(struct.pack('>H', w) for w in words)
                exchange(sock, frame, 8)
            print('written')


main()
