#!/usr/bin/env python3
"""Reads SDL's disk-driver capture (float32 stereo, 48 kHz) and prints the tones heard in order and
the number of audible 0.1 s windows: `600 900 audible=14`. A tone counts once it lasts two windows.

Options: `--tones 300,450,600` the tones to tell apart (default 300,600,900); `--since SECONDS`
reads the capture from that second on and adds `first_ms=N`, the time from there to the first
audible 10 ms (-1 when nothing sounds); `--count` prints only `audible=N` (quick: no tones told apart)."""
import argparse
import math
from array import array

RATE = 48000
WIN = RATE // 10
LOUD = 0.1


def dominant(left, start, tones):
    best, best_power = 0, -1.0
    for f in tones:
        coeff = 2 * math.cos(2 * math.pi * f / RATE)
        s1 = s2 = 0.0
        for x in left[start:start + WIN]:
            s1, s2 = x + coeff * s1 - s2, s1
        power = s1 * s1 + s2 * s2 - coeff * s1 * s2
        if power > best_power:
            best, best_power = f, power
    return best


def first_audible_ms(left):
    step = RATE // 100
    for start in range(0, len(left), step):
        if max((abs(x) for x in left[start:start + step]), default=0) >= LOUD:
            return start * 1000 // RATE
    return -1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("capture")
    parser.add_argument("--tones", default="300,600,900")
    parser.add_argument("--since", type=float, default=None)
    parser.add_argument("--count", action="store_true")
    args = parser.parse_args()
    tones = tuple(int(t) for t in args.tones.split(","))
    samples = array("f")
    with open(args.capture, "rb") as fh:
        if args.since is not None:
            fh.seek(int(args.since * RATE) * 8)
        data = fh.read()
    samples.frombytes(data[: len(data) // 8 * 8])
    left = samples[0::2]
    runs, audible = [], 0
    for start in range(0, len(left) - WIN + 1, WIN):
        if max(abs(x) for x in left[start:start + WIN]) < LOUD:
            continue
        audible += 1
        if args.count:
            continue
        tone = dominant(left, start, tones)
        if runs and runs[-1][0] == tone:
            runs[-1][1] += 1
        else:
            runs.append([tone, 1])
    if args.count:
        print(f"audible={audible}")
        return
    heard = []
    for tone, windows in runs:
        if windows > 1 and (not heard or heard[-1] != tone):
            heard.append(tone)
    fields = heard + [f"audible={audible}"]
    if args.since is not None:
        fields.append(f"first_ms={first_audible_ms(left)}")
    print(" ".join(map(str, fields)))


if __name__ == "__main__":
    main()
