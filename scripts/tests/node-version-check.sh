#!/usr/bin/env bash
# The set-up's Node.js check: a release older than the lock file's engines asks for a newer one
# by name of the packages that need it; the releases the lock file accepts pass.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
check=(node "$repo/scripts/check-node-version.mjs" "$repo/frontend/package-lock.json")

if out=$("${check[@]}" 18.19.0 2>&1); then
  echo "Debian 12's Node.js 18 was accepted"; exit 1
fi
for want in "Node.js 18.19.0 is too old" "vite needs node" "run the command again"; do
  grep -qF "$want" <<<"$out" || { echo "missing \"$want\" in:"; echo "$out"; exit 1; }
done
"${check[@]}" 20.19.0 || { echo "20.19.0 was refused"; exit 1; }
"${check[@]}" 24.1.0 || { echo "24.1.0 was refused"; exit 1; }
echo "node version check ok"
