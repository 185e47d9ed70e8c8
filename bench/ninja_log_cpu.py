#!/usr/bin/env python3
"""Sums the step durations of a build from its .ninja_log (format v5+: start end mtime output
hash, times in ms). A step with several outputs is counted once; a rebuilt output counts its
last run only. Prints seconds per kind of step, and the slowest compile steps with -t N.

  bench/ninja_log_cpu.py build/.ninja_log [-t 20] [--match REGEX]
"""
import argparse
import re
import sys


def kind(output: str) -> str:
    if output.endswith(".gch") or output.endswith(".pch"):
        return "precompiled header"
    if output.endswith(".o"):
        return "compile"
    if re.search(r"(\.a|\.so)$", output) or "/" not in output or re.search(r"(_tests|/kerno[-\w]*)$", output):
        return "link or archive"
    return "other"


def read_steps(path: str) -> dict:
    last = {}
    with open(path, encoding="utf-8") as log:
        header = log.readline()
        if not header.startswith("# ninja log"):
            sys.exit(f"{path}: not a .ninja_log")
        for line in log:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 5:
                continue
            start, end, _mtime, output, command_hash = parts
            last[output] = (int(start), int(end), command_hash)
    steps = {}
    for output, (start, end, command_hash) in last.items():
        steps.setdefault((start, end, command_hash), output)
    return {output: (end - start) for (start, end, _), output in steps.items()}


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("-t", "--top", type=int, default=0)
    parser.add_argument("--match", default="", help="only outputs matching this regex")
    args = parser.parse_args()
    steps = {o: d for o, d in read_steps(args.log).items() if re.search(args.match, o)}
    totals = {}
    for output, ms in steps.items():
        k = kind(output)
        count, total = totals.get(k, (0, 0))
        totals[k] = (count + 1, total + ms)
    for k, (count, total) in sorted(totals.items()):
        print(f"{k:20} {count:5} steps {total / 1000:10.1f} s")
    compile_ms = sum(t for k, (_, t) in totals.items() if k in ("compile", "precompiled header"))
    print(f"{'compile + pch':20} {'':11} {compile_ms / 1000:10.1f} s")
    print(f"{'all steps':20} {len(steps):5} steps {sum(steps.values()) / 1000:10.1f} s")
    for output, ms in sorted(steps.items(), key=lambda item: -item[1])[: args.top]:
        print(f"{ms / 1000:8.1f} s  {output}")


if __name__ == "__main__":
    main()
