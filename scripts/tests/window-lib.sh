# Helpers of the real-window scripts, sourced by them. `log` names the desktop log being read.

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
  local tries=$(($1 * 4))
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.25
  done
  return 1
}

# logged TEXT: the desktop log holds a line matching TEXT.
logged() { grep -q "$1" "$log" 2>/dev/null; }

# dark_in IMAGE GEOMETRY: the region holds ink (text or waveform), not only a flat light surface.
dark_in() { [ "$(convert "$1" -crop "$2" -colorspace Gray -format '%[fx:minima<0.5]' info:)" = 1 ]; }

# The process $1 and all its descendants (the program's web and network processes).
process_tree() {
  local queue=("$1") next p child
  while [ ${#queue[@]} -gt 0 ]; do
    next=()
    for p in "${queue[@]}"; do
      echo "$p"
      while read -r child; do
        [ -n "$child" ] && next+=("$child")
      done < <(ps -o pid= --ppid "$p" 2>/dev/null || true)
    done
    queue=("${next[@]}")
  done
}

# Stops the program $1 started by this shell and waits until none of its processes is left: its web
# and network processes outlive it for a moment and still write under the data root, which the
# script removes next. One that has not ended after a minute is killed.
stop_program() {
  local procs p
  procs=$(process_tree "$1")
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  for p in $procs; do
    wait_for 60 eval "! kill -0 $p 2>/dev/null" || kill -KILL "$p" 2>/dev/null || true
  done
}

# The program started by start_window has ended.
exited() { ! kill -0 "$pid" 2>/dev/null; }

# The program started by start_window has ended with status 0 (the caller defines `fail`); the
# script no longer stops it when it exits.
ended_well() {
  exited || return 1
  local status=0
  wait "$pid" || status=$?
  trap - EXIT
  [ "$status" = 0 ] || fail "the program ended with status $status"
}

# logged_times N TEXT: the desktop log holds at least N lines matching TEXT.
logged_times() {
  local n
  n=$(grep -c "$2" "$log" 2>/dev/null) || true
  [ "${n:-0}" -ge "$1" ]
}

# Starts the program in the background, stops it when the script exits, and waits for its page
# (the caller defines `fail`).
start_window() {
  "$KERNO" &
  pid=$!
  trap 'stop_program $pid' EXIT
  wait_for 60 logged "INFO ui parity ui: build_info" || fail "the window did not start"
}

# The page's web process: a descendant of the program (directly or under a sandbox helper).
web_process() {
  local p
  for p in $(process_tree "$pid"); do
    if [[ $(ps -o comm= -p "$p" 2>/dev/null) == WebKitWebProces* ]]; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

# Opens the first recent file from the welcome page (the window sits at the screen's origin), folds
# the sidebar away and fits the whole recording into the waveform pane ("整段可见"); the caller
# defines `fail`. $1 names the screenshot of the opened editor.
open_recent_recording_fitted() {
  local shot=$1
  sleep 1
  # The click is repeated while the ledger may still be loading. The row stands at one place with
  # and without the banner of a missing engine (the banner sits in the top bar).
  for _ in 1 2 3 4 5 6; do
    xdotool mousemove 600 303 click 1
    wait_for 5 logged "\\[s4\\] native audio loaded" && break
  done
  logged "\\[s4\\] native audio loaded" || fail "the recording did not load into the native engine"
  sleep 1
  # The sidebar opens laid over the editor; a press in the editor (the status footer) folds it away.
  xdotool mousemove 1100 786 click 1
  sleep 1
  # The fit follows the pane's width at the click, so it is pressed again until the waveform
  # reaches the pane's right end (the folding sidebar may still be widening the pane on a loaded
  # machine).
  fitted() {
    xdotool mousemove 1163 92 click 1
    sleep 0.5
    xdotool mousemove 1100 786
    import -window root "$shot"
    dark_in "$shot" 20x40+1225+215
  }
  wait_for 20 fitted || fail "the waveform did not fill the pane's width"
}

# A fresh data root and SDL's disk driver for a playback check outside the virtual screen: sets
# `work` (removed when the script exits), the environment and `log`.
prepare_playback_window() {
  mkdir -p "$ARTIFACTS"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export XDG_DATA_HOME=$work/home KERNO_SKIP_BUNDLED_ASR=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/capture.raw
  log=$XDG_DATA_HOME/studio.halvenmoor.kerno/logs/desktop.log
}

# A fresh data root for a window check without the engine: sets `work` (removed when the script
# exits), the environment and `log`.
prepare_window_data_root() {
  mkdir -p "$ARTIFACTS"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export XDG_DATA_HOME=$work/home KERNO_SKIP_BUNDLED_ASR=1
  log=$XDG_DATA_HOME/studio.halvenmoor.kerno/logs/desktop.log
}

# fail_showing NAME MESSAGE: ends a check with the message, the log's last lines, and NAME-failed.png
# and NAME-desktop.log in the artefacts folder.
fail_showing() {
  echo "$2"
  [ -n "${DISPLAY:-}" ] && import -window root "$ARTIFACTS/$1-failed.png" 2>/dev/null || true
  cp "$log" "$ARTIFACTS/$1-desktop.log" 2>/dev/null || true
  tail -30 "$log" 2>/dev/null || true
  exit 1
}

# An offline desktop user in a fresh folder: sets `work` (removed when the script exits), HOME and
# the data root inside it, no managed engine, and a proxy on a closed port so that the update
# check fails at once. The user's Documents folder is $1 (as written into user-dirs.dirs).
offline_desktop_user() {
  prepare_window_data_root
  local closed_port
  closed_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  export HOME=$work/home XDG_DATA_HOME=$work/data
  log=$XDG_DATA_HOME/studio.halvenmoor.kerno/logs/desktop.log
  unset XDG_CONFIG_HOME
  export HTTPS_PROXY=http://127.0.0.1:$closed_port https_proxy=http://127.0.0.1:$closed_port
  mkdir -p "$HOME/.config"
  printf 'XDG_DOCUMENTS_DIR="%s"\n' "$1" > "$HOME/.config/user-dirs.dirs"
}
