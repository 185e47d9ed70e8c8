#!/usr/bin/env bash
# The real window under Xvfb, offline: the automatic update check, whose proxy is a closed port,
# stays quiet (a log line, no error toast), and two audio dialogs asked for by the page open first
# in the Documents folder of the user's XDG user dirs, then in the folder the first one chose.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
source "$(dirname "$0")/window-lib.sh"
fail() {
  echo "window first use: $1"
  [ -f "${log:-}" ] && tail -20 "$log"
  exit 1
}

if [ "${3:-}" = --inside ]; then
  log=$4
  record=$5
  KERNO_TEST_PAGE_SCRIPT='(async () => {
    const ipc = window.webkit.messageHandlers.ipc;
    await ipc.postMessage(JSON.stringify({cmd: "pick_audio_path", args: {}}));
    await ipc.postMessage(JSON.stringify({cmd: "pick_audio_path", args: {}}));
  })()' start_window
  wait_for 60 logged "WARN ui app_update_auto_check_failed: " || fail "the failed automatic update check left no log line"
  logged "ERROR updater check " || fail "the updater did not log its failure"
  wait_for 30 test "$(wc -l < "$record" 2>/dev/null || echo 0)" -ge 2 || fail "the page's two dialogs were not asked for"
  import -window root "$ARTIFACTS/window-first-use.png" || true
  exit 0
fi

offline_desktop_user '$HOME/文稿'
mkdir -p "$HOME/文稿" "$work/录音"
: > "$work/录音/采访.wav"
printf '["%s", null]' "$work/录音/采访.wav" > "$work/answers.json"
export KERNO_TEST_DIALOG_ANSWERS=$work/answers.json KERNO_TEST_DIALOG_RECORD=$work/dialogs.jsonl
log=$XDG_DATA_HOME/studio.halvenmoor.kerno/logs/desktop.log
bash "$(dirname "$0")/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log" "$work/dialogs.jsonl"
folders=$(python3 -c 'import json, sys; print("\n".join(json.loads(l)["folder"] for l in open(sys.argv[1])))' "$work/dialogs.jsonl")
expected=$(printf '%s\n%s' "$HOME/文稿" "$work/录音")
[ "$folders" = "$expected" ] || { echo "window first use: the dialogs opened in"; echo "$folders"; echo "instead of"; echo "$expected"; exit 1; }
echo "window first use passed"
