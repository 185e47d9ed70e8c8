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
    "desktop": "platform",
    "audio": "audio",
    "docx": "exchange",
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


def core_faults(backend: pathlib.Path):
    src = backend / "src"
    for path in sources(src):
        name = path.relative_to(backend)
        folder = path.relative_to(src).parts[0]
        if folder not in RANK:
            yield "without a layer", f"{name}: folder {folder}/ has no layer"
            continue
        for number, include in includes(path):
            place = included_place(backend, path, include)
            if place is None or place == ("core", folder):
                continue
            kind, target = place
            if kind == "module":
                yield "upward", f"{name}:{number}: includes \"{include}\", but the core never includes a module"
            elif target not in RANK:
                continue
            elif RANK[target] == RANK[folder]:
                yield "sideways", f"{name}:{number}: includes \"{include}\", but {target}/ shares a layer with {folder}/"
            elif RANK[target] > RANK[folder]:
                yield "upward", f"{name}:{number}: includes \"{include}\", but {target}/ is not below {folder}/"


def module_faults(backend: pathlib.Path):
    modules = backend / "modules"
    for path in sources(modules):
        name = path.relative_to(backend)
        module = path.relative_to(modules).parts[0]
        if module not in MODULE_CEILING:
            yield "without a layer", f"{name}: module {module}/ has no layer"
            continue
        ceiling = MODULE_CEILING[module]
        for number, include in includes(path):
            place = included_place(backend, path, include)
            if place is None or place == ("module", module):
                continue
            kind, target = place
            if kind == "module":
                yield "sideways", f"{name}:{number}: includes \"{include}\", but modules/{module}/ never includes another module"
            elif target in RANK and RANK[target] > max(RANK[ceiling], RANK["base"]):
                yield "upward", f"{name}:{number}: includes \"{include}\", but modules/{module}/ reaches no higher than {ceiling}/"


def main() -> int:
    backend = pathlib.Path(sys.argv[1])
    faults = list(core_faults(backend)) + list(module_faults(backend))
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
