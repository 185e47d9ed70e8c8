#!/usr/bin/env python3
"""Fails when a backend source includes a folder above its own layer, or beside it.

Usage: include-layers.py BACKEND_DIR

Core layers (BACKEND_DIR/src), lowest first; a file may include its own folder and the folders of
lower layers. Folders that share a layer never include each other.

A module (BACKEND_DIR/modules/<name>) may include its own folder and the core folders up to the
one that loads it (and base/, which holds the module loader); it never includes another module.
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
# The highest core folder each module may include: the one that loads it.
MODULE_CEILING = {
    "http": "base",
    "zip": "base",
    "crypto": "base",
    "desktop": "platform",
    "audio": "audio",
    "docx": "exchange",
    "serve": "bridge",
    "window": "app",
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h")


def sources(root: pathlib.Path):
    return [path for path in sorted(root.rglob("*")) if path.suffix in SOURCE_SUFFIXES and path.is_file()]


def includes(path: pathlib.Path):
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1)


def included_place(backend: pathlib.Path, path: pathlib.Path, include: str):
    """("core", folder) or ("module", name) of an include, resolved as the compiler does: beside
    the including file first, then from the core's include root; None for anything else."""
    for base in (path.parent, backend / "src"):
        target = (base / include).resolve()
        if target.is_file():
            break
    else:
        target = (backend / "src" / include).resolve()
    for kind, root in (("core", backend / "src"), ("module", backend / "modules")):
        if target.is_relative_to(root.resolve()):
            parts = target.relative_to(root.resolve()).parts
            return (kind, parts[0]) if len(parts) > 1 else None
    return None


def core_fault(folder: str, place):
    kind, target = place
    if kind == "module":
        return "upward", "the core never includes a module"
    if target not in RANK or RANK[target] < RANK[folder]:
        return None
    if RANK[target] == RANK[folder]:
        return "sideways", f"{target}/ shares a layer with {folder}/"
    return "upward", f"{target}/ is not below {folder}/"


def module_fault(module: str, place):
    kind, target = place
    if kind == "module":
        return "sideways", f"modules/{module}/ never includes another module"
    ceiling = MODULE_CEILING[module]
    if target in RANK and RANK[target] > max(RANK[ceiling], RANK["base"]):
        return "upward", f"modules/{module}/ reaches no higher than {ceiling}/"
    return None


# Each tree: its folder under BACKEND_DIR, the kind of its folders, their layers, and the judge.
TREES = (("src", "core", RANK, core_fault), ("modules", "module", MODULE_CEILING, module_fault))


def tree_faults(backend: pathlib.Path, tree: str, kind: str, layered, judge):
    root = backend / tree
    for path in sources(root):
        name = path.relative_to(backend)
        folder = path.relative_to(root).parts[0]
        if folder not in layered:
            yield "without a layer", f"{name}: {kind} folder {folder}/ has no layer"
            continue
        for number, include in includes(path):
            place = included_place(backend, path, include)
            if place is None or place == (kind, folder):
                continue
            fault = judge(folder, place)
            if fault:
                yield fault[0], f"{name}:{number}: includes \"{include}\", but {fault[1]}"


def main() -> int:
    backend = pathlib.Path(sys.argv[1])
    faults = [fault for tree in TREES for fault in tree_faults(backend, *tree)]
    for _, fault in faults:
        print(fault)
    if faults:
        counts = {kind: sum(1 for k, _ in faults if k == kind) for kind in ("upward", "sideways", "without a layer")}
        print("include layers: " + ", ".join(f"{count} {kind}" for kind, count in counts.items() if count))
        return 1
    print("include layers: every include of backend/src and backend/modules runs downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
