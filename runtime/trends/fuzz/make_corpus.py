#!/usr/bin/env python3
"""Writes the seed inputs of the trend archive fuzzer into corpus/."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def record(i, size):
    stamp = bytes((0x32, 0x07, 0x08, 0x09, 0x10, i % 60, 0, 5))
    values = struct.pack('<hh', i, -i)
    return (stamp + struct.pack('<H', 2) + values).ljust(size, b'\0')[:size]


def archive(trend, capacity, count, nxt, size=14, records=None, cut=None, sig=b'TR'):
    head = sig + struct.pack('<HBBHIHHI', trend, 2, size, 0, 2, capacity, count, nxt)
    body = b''.join(record(i, size) for i in range(capacity if records is None else records))
    data = head.ljust(128, b'\0') + body.ljust(capacity * size, b'\0')
    return data if cut is None else data[:cut]


def table(trends, block=None):
    """A retain block 12: trends are (id, type, channels, record size, capacity)."""
    head = 12 + 8 * len(trends)
    defs = b''
    entries = b''
    ring_at = head + sum(36 + 28 * t[2] for t in trends)
    for t in trends:
        entries += struct.pack('<HHI', 0, head + len(defs), ring_at)
        d = struct.pack('<HBBBBH', t[0], t[1], t[2], t[3], 0, t[4]).ljust(36, b'\0')
        for c in range(t[2]):
            var = struct.pack('<BBHHHBB', 0x83, 5, 0, 20 + 2 * c, 2, 0, 0)
            d += struct.pack('<iiBBH', 1000, -1000, 0, 0, 0xF800) + var + struct.pack('<HI', 0, 0)
        defs += d
        ring_at += t[3] * t[4]
    total = ring_at if block is None else block
    hdr = struct.pack('<IHHHH', 0, len(trends), 0, total, 0)
    data = hdr + entries + defs
    return data.ljust(total, b'\0')


SEEDS = {
    'archive_partial': archive(4, 8, 3, 128 + 3 * 14, records=3),
    'archive_full_wrapped': archive(4, 6, 6, 128 + 2 * 14),
    'archive_offset_off_grid': archive(4, 4, 4, 128 + 14 + 5),
    'archive_count_above_capacity': archive(4, 4, 9, 128),
    'archive_offset_past_end': archive(4, 4, 1, 128 + 4 * 14),
    'archive_cut': archive(4, 8, 8, 128, cut=150),
    'archive_record_size_9': archive(4, 4, 2, 128, size=9),
    'table_two_trends': table([(1, 5, 2, 14, 4), (2, 7, 1, 14, 3)]),
    'table_type_9': table([(3, 9, 2, 10, 5)]),
    'table_block_too_small': table([(1, 5, 2, 14, 40)], block=120),
}

os.makedirs(os.path.join(HERE, 'corpus'), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, 'corpus', name), 'wb') as f:
        f.write(data)
