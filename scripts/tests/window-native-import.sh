#!/usr/bin/env bash
# The real window under Xvfb with the desktop's own file dialog (no preset answers): several new
# projects in a row, each named on the welcome page and given its first recording through
# "导入音频" in the GTK dialog, chosen by double-click or by selecting it and pressing "Open". The
# user looks through each dialog for a while first, long enough for the page to fall quiet. Each
# recording must land in its project, which carries the typed name (read back with sqlite3), the
# window must come back to the welcome page every time and nothing may panic on stderr.
# Screenshot: window-native-import.png.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
source "$(dirname "$0")/window-lib.sh"
NAMES=(alpha bravo charlie delta)
fail() {
  echo "window native import: $1"
  import -window root "$ARTIFACTS/window-native-import-failed.png" 2>/dev/null || true
  exit 1
}

if [ "${3:-}" = --inside ]; then
  log=$4
  db=$5
  start_window
  main=$(xdotool search --onlyvisible --name '^Kerno$' | head -1)
  alive() { kill -0 "$pid" 2>/dev/null || fail "the window died"; }
  # Screen regions (the window sits at the screen's origin; the banner of a missing engine, in the
  # top bar, moves none of them): the welcome heading, the label of the new-project dialog's name
  # field and the title of the project-information dialog that follows a creation.
  welcome() { alive; import -window root "$work_shot"; dark_in "$work_shot" 110x32+345+115 && ! dark_in "$work_shot" 40x10+466+327; }
  create_dialog() { alive; import -window root "$work_shot"; dark_in "$work_shot" 40x10+466+327; }
  info_dialog() { alive; import -window root "$work_shot"; dark_in "$work_shot" 56x14+437+146; }
  # The name field's top border is orange while it has the focus.
  name_field_left() {
    alive
    import -window root "$work_shot"
    [ "$(convert "$work_shot" -format '%[fx:p{640,341}.r - p{640,341}.b > 0.3]' info:)" = 0 ]
  }
  # The file dialog: a visible window of the program other than the main one.
  file_dialog() {
    alive
    dialog=$(xdotool search --onlyvisible --name '^kerno$' 2>/dev/null | grep -vx "$main" | head -1 || true)
    [ -n "$dialog" ]
  }
  file_rows_shown() { alive; import -window root "$work_shot"; dark_in "$work_shot" "300x40+$((dx + 190))+$((dy + 95))"; }
  # The recording is the only file of the round's new project.
  landed() {
    alive
    [ "$(sqlite3 "$db" "SELECT (SELECT count(*) FROM projects) || ' ' || count(*) FROM files f
                         JOIN projects p ON p.id = f.project_id WHERE f.name = '$2'
                         AND (SELECT count(*) FROM files g WHERE g.project_id = p.id) = 1" 2>/dev/null)" = "$1 1" ]
  }
  work_shot=$ARTIFACTS/window-native-import-probe.png
  wait_for 30 welcome || fail "the welcome page did not show"
  for i in "${!NAMES[@]}"; do
    name=${NAMES[$i]}
    way=$([ $((i % 2)) = 0 ] && echo double-click || echo open-button)
    xdotool mousemove 383 202 click 1
    wait_for 20 create_dialog || fail "\"新建项目\" did not open its dialog (round $((i + 1)))"
    xdotool mousemove 640 361 click 1 key ctrl+a
    xdotool type --delay 40 "$name"
    # The user clicks on once the name shows: Tab, which the page takes after every letter before
    # it, moves the focus off the field.
    xdotool key Tab
    wait_for 20 name_field_left || fail "the name field kept the focus after Tab (round $((i + 1)))"
    xdotool mousemove 503 464 click 1
    wait_for 30 file_dialog || fail "\"导入音频\" did not open the file dialog (round $((i + 1)))"
    eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/d/')"
    dx=$dX dy=$dY
    wait_for 30 file_rows_shown || fail "the file dialog did not list the recordings (round $((i + 1)))"
    # The user looks around before choosing; meanwhile the page sends nothing, and WebKit lets go
    # of the script context of the page's last message (it does so after ten quiet seconds).
    sleep 15
    row_y=$((dy + 83 + i * 233 / 10))
    if [ "$way" = double-click ]; then
      xdotool mousemove $((dx + 230)) "$row_y" click --repeat 2 --delay 80 1
    else
      xdotool mousemove $((dx + 230)) "$row_y" click 1
      xdotool mousemove $((dx + dWIDTH - 50)) $((dy + dHEIGHT - 24)) click 1
    fi
    wait_for 60 landed $((i + 1)) "tone-$((i + 1))" || fail "tone-$((i + 1)) did not land in a new project ($way)"
    wait_for 30 info_dialog || fail "the project information dialog did not follow the creation of $name"
    # "稍后填写", then back to the welcome page (repeated while the dialog may still be closing, and
    # "稍后填写" again while the dialog still shows: at load 12 one first click left it open).
    xdotool mousemove 737 660 click 1
    for _ in 1 2 3; do
      info_dialog && xdotool mousemove 737 660 click 1
      xdotool mousemove 355 51 click 1
      wait_for 10 welcome && break
    done
    welcome || fail "the window did not come back to the welcome page after $name ($way)"
  done
  import -window "$main" "$ARTIFACTS/window-native-import.png"
  exit 0
fi

# The audio dialog opens in the Documents folder, which holds one recording per project.
offline_desktop_user '$HOME/recordings'
unset KERNO_TEST_DIALOG_ANSWERS KERNO_TEST_DIALOG_RECORD KERNO_TEST_PAGE_SCRIPT
mkdir -p "$HOME/recordings"
python3 - "$HOME/recordings" "${#NAMES[@]}" <<'PY'
import math, struct, sys, wave
for n in range(1, int(sys.argv[2]) + 1):
    with wave.open(f"{sys.argv[1]}/tone-{n}.wav", "wb") as out:
        out.setnchannels(1); out.setsampwidth(2); out.setframerate(16000)
        out.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 220 * n * t / 16000)))
                                 for t in range(16000)))
PY
data_root=$XDG_DATA_HOME/studio.halvenmoor.kerno
log=$data_root/logs/desktop.log
# The program's output (WebKit's allocator reports its panics there) is kept and searched.
output=$work/output.log
status=0
bash "$(dirname "$0")/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log" "$data_root/kerno.sqlite3" \
  > "$output" 2>&1 || status=$?
grep -v "dconf-WARNING\|Gtk-CRITICAL\|^$" "$output" || true
cp "$output" "$ARTIFACTS/window-native-import-output.log"
cp "$log" "$ARTIFACTS/window-native-import-desktop.log" 2>/dev/null || true
if grep -q "pas panic" "$output"; then echo "window native import: the program panicked"; exit 1; fi
[ "$status" = 0 ] || exit "$status"
! grep -q "web_process_terminated" "$log" || { echo "window native import: the page's process ended"; exit 1; }
# Every recording is alone in a project of its own and copied into the data root.
expected=$(for i in "${!NAMES[@]}"; do echo "1|tone-$((i + 1))"; done)
got=$(sqlite3 "$data_root/kerno.sqlite3" "SELECT count(*) OVER (PARTITION BY project_id) || '|' || name FROM files ORDER BY name")
[ "$got" = "$expected" ] || { echo "window native import: the files are"; echo "$got"; echo "instead of"; echo "$expected"; exit 1; }
# Each project carries the name typed for it.
names=$(sqlite3 "$data_root/kerno.sqlite3" "SELECT p.name FROM files f JOIN projects p ON p.id = f.project_id ORDER BY f.name")
[ "$names" = "$(printf '%s\n' "${NAMES[@]}")" ] || { echo "window native import: the projects are named"; echo "$names"; exit 1; }
while read -r audio; do
  [ -n "$(find "$data_root" -path "*/$audio" -size +30k)" ] || { echo "window native import: $audio is not in the data root"; exit 1; }
done < <(sqlite3 "$data_root/kerno.sqlite3" "SELECT audio_path FROM files")
[ "$(identify -format '%wx%h' "$ARTIFACTS/window-native-import.png")" = 1280x800 ] || { echo "window native import: the screenshot is not 1280x800"; exit 1; }
echo "window native import passed"
