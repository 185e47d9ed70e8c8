#!/usr/bin/env bash
# leftover-processes.sh MARKER: names every `kerno` program and `kerno-asr-sidecar` engine still
# running whose environment carries KERNO_TEST_RUN=MARKER (the test run that set it), kills them
# by pid and exits 1; exits 0 when there are none. Other users' and other runs' processes are
# never touched.
set -uo pipefail
marker=${1:?usage: leftover-processes.sh MARKER}
found=()
for dir in /proc/[0-9]*; do
  pid=${dir#/proc/}
  [ "$pid" = $$ ] && continue
  exe=$(readlink "$dir/exe" 2>/dev/null) || continue
  exe=${exe% (deleted)}
  case ${exe##*/} in
    kerno | kerno-asr-sidecar) ;;
    *) continue ;;
  esac
  tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "KERNO_TEST_RUN=$marker" || continue
  found+=("$pid")
done
((${#found[@]})) || exit 0
echo "processes of this test run still running:"
for pid in "${found[@]}"; do
  ppid=$(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null)
  args=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
  listening=$(ss -Hltnp 2>/dev/null | grep -F "pid=$pid," | awk '{print $4}' | paste -sd ' ')
  echo "  pid $pid (parent ${ppid:-?}): ${args:-?}${listening:+ listening on $listening}"
done
for pid in "${found[@]}"; do kill -KILL "$pid" 2>/dev/null; done
exit 1
