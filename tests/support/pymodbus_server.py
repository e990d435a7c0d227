#!/usr/bin/python3
"""Modbus RTU server for tests, built on Debian's python3-pymodbus 3.0.0rc1.

  pymodbus_server.py tcp [--host 127.0.0.1] [--port 0] [--unit N] --block START=V,V,...
  pymodbus_server.py serial --device /dev/pts/N [--baud 9600] [--unit N] --block START=V,V,...

RTU frames (CRC included) are served over a TCP connection or on a serial device.
Only the registers given with --block exist (holding registers, zero-based addresses);
a read or write touching any other address is answered with exception code 2.
Without --unit every slave address is answered.

Once serving, one line "READY <port>" (TCP, the bound port) or "READY <device>" is
printed on stdout. The server stops on SIGTERM/SIGINT and when stdin reaches end of
file, so it never outlives a test that died.
"""

import argparse
import asyncio
import logging
import signal
import sys

from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext, ModbusSparseDataBlock
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer


def parse_block(text):
    start, _, values = text.partition("=")
    words = [int(v, 0) & 0xFFFF for v in values.split(",") if v.strip()]
    return int(start, 0), words


def make_context(blocks, unit):
    table = {}
    for start, words in blocks:
        for offset, word in enumerate(words):
            table[start + offset] = word
    # mutable=False: a write outside the table must fail, not grow the table.
    # An empty sparse block would reject everything, including its own creation.
    store = ModbusSparseDataBlock(table, mutable=False) if table else ModbusSparseDataBlock({})
    slave = ModbusSlaveContext(hr=store, zero_mode=True)
    if unit is None:
        return ModbusServerContext(slaves=slave, single=True)
    return ModbusServerContext(slaves={unit: slave}, single=False)


async def run(args):
    loop = asyncio.get_running_loop()
    stop = loop.create_future()

    def request_stop():
        if not stop.done():
            stop.set_result(None)

    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, request_stop)

    def on_stdin():
        if not sys.stdin.buffer.read1(4096):
            loop.remove_reader(sys.stdin.fileno())
            request_stop()

    loop.add_reader(sys.stdin.fileno(), on_stdin)

    context = make_context(args.block, args.unit)
    if args.mode == "tcp":
        server = ModbusTcpServer(context, framer=ModbusRtuFramer,
                                 address=(args.host, args.port), allow_reuse_address=True)
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        port = server.server.sockets[0].getsockname()[1]
        print(f"READY {port}", flush=True)
    else:
        server = ModbusSerialServer(context, framer=ModbusRtuFramer, port=args.device,
                                    baudrate=args.baud, bytesize=8, parity="N", stopbits=1,
                                    timeout=0)
        await server.start()
        if server.transport is None:
            print(f"cannot open {args.device}", file=sys.stderr, flush=True)
            return 1
        task = asyncio.create_task(server.serve_forever())
        print(f"READY {args.device}", flush=True)

    await stop
    if args.mode == "tcp":
        await server.server_close()
    else:
        await server.shutdown()
    task.cancel()
    try:
        await task
    except asyncio.CancelledError:
        pass
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["tcp", "serial"])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--device")
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--unit", type=int)
    parser.add_argument("--block", type=parse_block, action="append", default=[])
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    if args.mode == "serial" and not args.device:
        parser.error("serial needs --device")
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.CRITICAL)
    return asyncio.run(run(args))


if __name__ == "__main__":
    sys.exit(main())
