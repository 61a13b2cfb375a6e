#!/usr/bin/env python3
"""Writes the seed inputs of the font and text fuzzer into corpus/."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def font_input(text, flags, rect, glyphs, line_height=5, font_id=3, table_count=None):
    # Header (16 bytes), then glyph masks, then the font record, the table and the text.
    body = bytearray()
    base = 16
    entries = []
    for code, w, h in glyphs:
        entries.append((code, w, h, base + len(body)))
        body += bytes((0xFF if (x + y) % 3 else 0) for y in range(h) for x in range(w))
    rec = struct.pack('<HHhHHH', 12 + 8 * len(entries), 0, font_id, line_height, 0, len(entries))
    for code, w, h, off in entries:
        rec += struct.pack('<HBBI', code, w, h, off)
    rec_at = base + len(body)
    body += rec
    table_at = base + len(body)
    n = 1 if table_count is None else table_count
    body += b'\0\0\0\0' + struct.pack('<H', n) + struct.pack('<HHI', 0, len(rec), rec_at)
    text_at = base + len(body)
    body += text.encode('utf-16-le')
    head = struct.pack('<HHHHh', table_at, text_at, len(text), flags, font_id)
    head += struct.pack('<bbbb', *rect) + b'\0\0'
    return bytes(head + body)


GLYPHS = [(0x20, 2, 5), (ord('A'), 4, 5), (ord('B'), 5, 5), (ord('i'), 1, 5), (0x4E16, 5, 5)]
SEEDS = {
    'single_left': font_input('AB iA', 0x000, (1, 1, 40, 10), GLYPHS),
    'single_centre_fill': font_input('BBBBBBBBBBBB', 0x111, (4, 2, 20, 12), GLYPHS),
    'multi_wrap': font_input('AB BA iiii AB\r\nB\u2028A\u4E16\u4E16\u4E16', 0x312,
                             (0, 0, 14, 30), GLYPHS),
    'multi_bottom_clip': font_input('A\nB\nA\nB\nA\nB', 0x220, (-5, -5, 10, 8), GLYPHS),
    'table_overstates': font_input('AAAA', 0x201, (0, 0, 47, 31), GLYPHS, table_count=9),
}

os.makedirs(os.path.join(HERE, 'corpus'), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, 'corpus', name), 'wb') as f:
        f.write(data)
