#!/usr/bin/python3
"""Modbus RTU client for tests, built on Debian's python3-pymodbus 3.0.0rc1.

  pymodbus_client.py tcp HOST PORT [--slave N] OP...
  pymodbus_client.py serial DEVICE BAUD [--slave N] OP...

OP is "read:START:COUNT" (function 0x03) or "write:START:V,V,..." (function 0x10);
numbers may be decimal or 0x-hex. Over TCP the client uses pymodbus' RTU framer, so
plain RTU frames with CRC travel on the connection. One JSON object per operation is
printed on stdout: {"op": ..., "registers": [...]}, {"op": ..., "written": true} or
{"op": ..., "error": "..."}. The exit status is 0 when the client could connect.
"""

import argparse
import json
import sys

from pymodbus.client import ModbusSerialClient, ModbusTcpClient
from pymodbus.framer.rtu_framer import ModbusRtuFramer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["tcp", "serial"])
    parser.add_argument("target")
    parser.add_argument("param", type=int)
    parser.add_argument("--slave", type=int, default=1)
    parser.add_argument("ops", nargs="+")
    args = parser.parse_args()

    if args.mode == "tcp":
        client = ModbusTcpClient(args.target, port=args.param, framer=ModbusRtuFramer, timeout=3, retries=1)
    else:
        client = ModbusSerialClient(args.target, framer=ModbusRtuFramer, baudrate=args.param,
                                    bytesize=8, parity="N", stopbits=1, timeout=3, retries=1)
    if not client.connect():
        print(json.dumps({"error": "cannot connect"}))
        return 1
    for op in args.ops:
        kind, start, rest = op.split(":", 2)
        start = int(start, 0)
        try:
            if kind == "read":
                reply = client.read_holding_registers(start, int(rest, 0), slave=args.slave)
                if reply.isError():
                    print(json.dumps({"op": op, "error": str(reply)}))
                else:
                    print(json.dumps({"op": op, "registers": list(reply.registers)}))
            else:
                values = [int(v, 0) for v in rest.split(",")]
                reply = client.write_registers(start, values, slave=args.slave)
                if reply.isError():
                    print(json.dumps({"op": op, "error": str(reply)}))
                else:
                    print(json.dumps({"op": op, "written": True}))
        except Exception as e:  # a time-out or framing failure is a result, not a crash
            print(json.dumps({"op": op, "error": repr(e)}))
        sys.stdout.flush()
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
