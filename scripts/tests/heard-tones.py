#!/usr/bin/env python3
"""Reads SDL's disk-driver capture (float32 stereo, 48 kHz) and prints the tones heard in order and
the number of audible 0.1 s windows: `600 900 audible=14`. A tone counts once it lasts two windows."""
import math
import sys
from array import array

RATE = 48000
TONES = (300, 600, 900)
WIN = RATE // 10


def dominant(left, start):
    best, best_power = 0, -1.0
    for f in TONES:
        coeff = 2 * math.cos(2 * math.pi * f / RATE)
        s1 = s2 = 0.0
        for x in left[start:start + WIN]:
            s1, s2 = x + coeff * s1 - s2, s1
        power = s1 * s1 + s2 * s2 - coeff * s1 * s2
        if power > best_power:
            best, best_power = f, power
    return best


def main(path):
    samples = array("f")
    with open(path, "rb") as fh:
        data = fh.read()
    samples.frombytes(data[: len(data) // 8 * 8])
    left = samples[0::2]
    runs, audible = [], 0
    for start in range(0, len(left) - WIN + 1, WIN):
        if max(abs(x) for x in left[start:start + WIN]) < 0.1:
            continue
        audible += 1
        tone = dominant(left, start)
        if runs and runs[-1][0] == tone:
            runs[-1][1] += 1
        else:
            runs.append([tone, 1])
    heard = []
    for tone, windows in runs:
        if windows > 1 and (not heard or heard[-1] != tone):
            heard.append(tone)
    print(" ".join(map(str, heard)), f"audible={audible}")


if __name__ == "__main__":
    main(sys.argv[1])
