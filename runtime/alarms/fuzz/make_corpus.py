#!/usr/bin/env python3
"""Writes the seed inputs of the message archive fuzzer into corpus/."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def record(i, fmt):
    stamp = bytes((0x24, 0x05, 0x10 + i % 10, 0x12, 0x34, i % 10, 0, 1 + i % 7))
    number = 1 + i % 128
    if fmt == 2:
        return stamp + struct.pack('<BBHI', (1, 2, 4, 5)[i % 4], 0, number + 300, i * 1000)
    return stamp + struct.pack('<BBHI', (1, 2, 4, 5)[i % 4], number, 0, i * 1000)


def archive(sig, capacity, count, nxt, fmt, records=None, size=None):
    body = b''.join(record(i, fmt) for i in range(capacity if records is None else records))
    body = body.ljust(16 * capacity, b'\0')
    data = sig + struct.pack('<HHHII', 0, capacity, count, nxt, 0) + body
    return data if size is None else data[:size].ljust(size, b'\0')


SEEDS = {
    'alarms_f1_partial': archive(b'AL', 8, 3, 64, 1, records=3),
    'alarms_f1_full_wrapped': archive(b'AL', 8, 8, 16 + 5 * 16, 1),
    'events_f2_full_at_start': archive(b'EX', 6, 6, 16, 2),
    'events_f1_offset_off_grid': archive(b'EV', 4, 4, 16 + 3 * 16 + 8, 1),
    'alarms_f2_short': archive(b'AX', 8, 2, 48, 2, size=100),
    'alarms_f1_count_above_capacity': archive(b'AL', 4, 5, 32, 1),
    'events_f2_offset_past_end': archive(b'EX', 4, 1, 80, 2),
    'header_only': archive(b'AL', 0, 0, 16, 1),
    # Header lies the archive mode must refuse without reading past the file.
    'alarms_f2_capacity_above_file': archive(b'AX', 8, 8, 16, 2)[:16 + 16 * 6],
    'alarms_f2_largest_capacity_short': archive(b'AX', 65535, 3, 64, 2, records=3, size=16 + 16 * 3),
    'alarms_f1_next_at_ring_end': archive(b'AL', 5, 5, 16 + 5 * 16, 1),
    'alarms_f1_next_far_outside': archive(b'AL', 5, 5, 0xFFFFFFF0, 1),
    'alarms_f1_next_in_header': archive(b'AL', 5, 2, 8, 1),
    'events_f2_count_max': archive(b'EX', 3, 0xFFFF, 16, 2),
    'events_f1_full_last_slot': archive(b'EV', 4, 4, 16 + 3 * 16, 1),
    'alarms_f2_trailing_bytes': archive(b'AX', 4, 2, 48, 2, records=2) + b'\xEE' * 40,
    'unknown_signature': archive(b'ZZ', 4, 1, 32, 1, records=1),
}

os.makedirs(os.path.join(HERE, 'corpus'), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, 'corpus', name), 'wb') as f:
        f.write(data)
