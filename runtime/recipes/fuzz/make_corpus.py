#!/usr/bin/env python3
"""Writes the seed inputs of the record file fuzzer into corpus/."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# (type, size) of the fuzzer's recipe, and one value of each.
TYPES = [(1, 1), (2, 1), (5, 2), (7, 4), (8, 4), (12, 4), (19, 12), (28, 2), (29, 4), (14, 8)]
VALUES = [b'\x01', b'\x7f', struct.pack('<h', -5), struct.pack('<i', 100000), struct.pack('<f', 2.5),
          struct.pack('<I', 1500), bytes((10, 4)) + b'flou'.ljust(10, b'\0'), struct.pack('<H', 12),
          struct.pack('<I', 250), bytes(8)]


def record(recipe=7, types=TYPES, values=VALUES, total=None, position=0, tail=b''):
    table = b''.join(struct.pack('<BB', t, s) for t, s in types)
    body = b''.join(values)
    size = 10 + len(table) + len(body) if total is None else total
    return struct.pack('<HHHHH', size, 97, recipe, position, len(types)) + table + body + tail


def recipe_record(elements):
    """A recipe record: elements are (name, type, size, lower, upper)."""
    head = struct.pack('<IHH', 0, 1, len(elements)) + b'Bread'.ljust(40, b'\0') + struct.pack('<HHII', 0, 0, 0, 0)
    body = b''
    defaults = b''
    for name, t, size, lo, hi in elements:
        var = struct.pack('<BBHHHBB', 0x83, t, 0, 10, size, 0, 0)
        body += struct.pack('<HHII', 0, 0, 0, 0)[:12] + name.ljust(40, b'\0') + var + bytes((1, 0))
        body += struct.pack('<ii', lo, hi)
        defaults += bytes(4 if t in (12, 29) else (2 if t == 28 else size & 0xff))
    return head + body + defaults


SEEDS = {
    'record_every_type': record(),
    'record_empty': record(types=[], values=[]),
    'record_fewer_values': record(types=TYPES[:3], values=VALUES[:3]),
    'record_trailing_bytes': record(tail=b'\xaa\xbb'),
    'record_cut': record()[:-3],
    'record_size_too_small': record(total=12),
    'record_sizes_mismatch': record(total=len(record()) + 1, tail=b'\0'),
    'record_other_type': record(types=[(7, 4)] + TYPES[1:], values=[bytes(4)] + VALUES[1:]),
    'record_header_only': record()[:10],
    'recipe_two_elements': recipe_record([(b'Flour', 5, 2, 0, 500), (b'Name', 19, 12, 0, 0)]),
}

if __name__ == '__main__':
    out = os.path.join(HERE, 'corpus')
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
