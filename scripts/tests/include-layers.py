#!/usr/bin/env python3
"""Fails when a backend source includes a folder above its own layer.

Usage: include-layers.py BACKEND_SRC_DIR

Layers, lowest first; a file may include its own folder and the folders of lower layers.
Folders that share a layer never include each other.
"""
import pathlib
import re
import sys

LAYERS = [
    ["utils"],
    ["base"],
    ["platform"],
    ["storage"],
    # The subsystems, in the order of what they use of each other.
    ["audio", "engine", "glossary"],
    ["editing", "llm"],
    ["exchange", "transcription"],
    ["maintenance"],
    ["library"],
    ["bridge"],
    ["app"],
]
RANK = {folder: rank for rank, folder_names in enumerate(LAYERS) for folder in folder_names}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def main() -> int:
    src = pathlib.Path(sys.argv[1])
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANK:
            faults.append(f"{path.relative_to(src)}: folder {folder}/ has no layer")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target == folder or target not in RANK:
                continue
            if RANK[target] >= RANK[folder]:
                faults.append(f"{path.relative_to(src)}:{number}: includes {line.split('include', 1)[1].strip()}, "
                              f"but {target}/ is not below {folder}/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"include layers: {len(faults)} upward include(s)")
        return 1
    print("include layers: every include runs downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
