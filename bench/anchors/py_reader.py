#!/usr/bin/python3
"""py_reader: the pyserial anchor. Reads one sensor's line with pyserial, cuts the frames and
writes the record's rows, one os.write a row, fdatasync at most once a second.

    py_reader.py DEVICE BAUD SPEED RECORD_FILE [ADDRESS]

Sends the speed code and continuous output to ADDRESS (default 2), then records until SIGTERM
or SIGINT; exits 0 with the rows synced.
"""

import os
import signal
import sys
import time

import serial

HEADER = b"time_utc,port,address,x_deg,y_deg,x_raw,y_raw,check,n\n"
FRAME_SIZE = 15


def command(address, code):
    frame = bytearray([0xAA, 0xAA, 0x04, address, code, 0, 0])
    frame[5] = frame[0] ^ frame[1] ^ frame[2] ^ frame[3] ^ frame[4]
    return bytes(frame)


def passes(frame):
    if frame[0] != 0xAA or frame[1] != 0xAA or frame[2] != 0x0F:
        return False
    x = 0
    for b in frame:
        x ^= b
    return x == 0


def angle(high, low):
    value = high * 256 + low
    if high >= 0x80:
        value -= 65536
    magnitude = abs(value)
    return "%s%d.%02d" % ("-" if value < 0 else "", magnitude // 100, magnitude % 100)


def utc(seconds):
    whole = int(seconds)
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(whole)) + ".%03dZ" % (
        int((seconds - whole) * 1000))


def row(at, device, frame, n):
    return ("%s,%s,%d,%s,%s,%d,%d,ok,%d\n" % (
        at, device, frame[3], angle(frame[9], frame[10]), angle(frame[11], frame[12]),
        frame[5] * 256 + frame[6], frame[7] * 256 + frame[8], n)).encode()


def main(argv):
    if len(argv) not in (5, 6):
        sys.stderr.write("Usage: py_reader.py DEVICE BAUD SPEED RECORD_FILE [ADDRESS]\n")
        return 2
    device, baud, speed, path = argv[1], int(argv[2]), int(argv[3]), argv[4]
    address = int(argv[5]) if len(argv) == 6 else 2
    stopping = []
    for s in (signal.SIGTERM, signal.SIGINT):
        signal.signal(s, lambda *_: stopping.append(True))

    # A read returns at the latest after a second, so the rows are synced once a second.
    line = serial.Serial(device, baud, timeout=1.0)
    record = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_APPEND, 0o644)
    os.write(record, HEADER)
    if 1 <= speed <= 5:
        line.write(command(address, speed))
    line.write(command(address, 0xA1))

    held = b""
    rows = 0
    unsynced = False
    last_sync = time.monotonic()
    while not stopping:
        try:
            held += line.read(max(1, line.in_waiting))
        except serial.SerialException:
            if stopping:
                break
            raise
        at = utc(time.time())
        start = 0
        while len(held) - start >= FRAME_SIZE:
            frame = held[start:start + FRAME_SIZE]
            if not passes(frame):
                start += 1
                continue
            rows += 1
            os.write(record, row(at, device, frame, rows))
            unsynced = True
            start += FRAME_SIZE
        held = held[start:]
        if unsynced and time.monotonic() - last_sync >= 1.0:
            os.fdatasync(record)
            last_sync = time.monotonic()
            unsynced = False
    if unsynced:
        os.fdatasync(record)
    os.close(record)
    line.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
