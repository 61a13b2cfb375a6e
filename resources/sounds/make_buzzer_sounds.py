#!/usr/bin/env python3
"""Writes the three buzzer sounds of the panel runtime as small WAV files:
a short key click, a two-tone alarm beep and a rising and falling siren.
16-bit mono PCM at 22,050 Hz. Run it here to remake them."""
import math
import struct
import wave

RATE = 22050


def square(freq, t):
    return 1.0 if math.sin(2 * math.pi * freq * t) >= 0 else -1.0


def envelope(i, n, attack=0.004, release=0.01):
    # Soft edges avoid clicks at the start and end of each tone.
    a, r = int(attack * RATE), int(release * RATE)
    if i < a:
        return i / a
    if i > n - r:
        return max(0.0, (n - i) / r)
    return 1.0


def tone(freq, seconds, volume=0.45, shape=square):
    n = int(seconds * RATE)
    return [volume * envelope(i, n) * shape(freq, i / RATE) for i in range(n)]


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def click():
    n = int(0.012 * RATE)
    # A 2.5 kHz burst with a fast exponential decay.
    return [0.6 * math.exp(-i / (0.0025 * RATE)) * square(2500, i / RATE) for i in range(n)]


def alarm():
    return tone(1000, 0.15) + silence(0.05) + tone(800, 0.15) + silence(0.05)


def siren():
    out, phase = [], 0.0
    n = int(1.2 * RATE)
    for i in range(n):
        t = i / n
        freq = 600 + 600 * (1 - abs(2 * t - 1))  # up and down again
        phase += 2 * math.pi * freq / RATE
        out.append(0.4 * envelope(i, n) * (1.0 if math.sin(phase) >= 0 else -1.0))
    return out


def write(name, samples):
    with wave.open(name, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


if __name__ == "__main__":
    write("buzzer_click.wav", click())
    write("buzzer_alarm.wav", alarm())
    write("buzzer_alarm_siren.wav", siren())
