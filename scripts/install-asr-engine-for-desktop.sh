#!/usr/bin/env bash
# Builds this checkout's local speech engine where the desktop program's developer mode
# looks for it: build/resources/bundled-asr/kerno-asr-sidecar/kerno-asr-sidecar.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target kerno-asr-sidecar
