#!/usr/bin/env bash
# The real window under Xvfb keeps the order of keys and clicks while the page is busy. A page
# script lays two text fields over the welcome page and, on F9, holds the page's thread for 2.5 s.
# Each round: a click on the first field, F9, letters typed into it, a click on the second field,
# and (in the second round) more letters; the first field must hold the letters typed before the
# click and the second those typed after it, however long the page was busy. Then letters typed right
# after a click that WebKit holds behind a pointer move the busy page has not taken must reach the
# field the click chose. Then a key whose
# key-down the page leaves untold must not hold the click for good, and a click held when the page's
# process ends is dropped, not given to the page loaded after it.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
HERE=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=window-lib.sh
source "$HERE/window-lib.sh"
fail() { fail_showing window-input-order "$1"; }

# The fields and the busy key; the fields' contents go to the desktop log whenever they change.
read -r -d '' FIELDS_SCRIPT <<'JS' || true
// Styled through the style objects: the page's policy refuses style attributes.
const field = (id, top) => {
  const input = document.createElement("input");
  input.id = id;
  Object.assign(input.style, { position: "fixed", left: "100px", top: top + "px", width: "300px", height: "40px", zIndex: "2147483647" });
  document.body.appendChild(input);
};
field("order-a", 100);
field("order-b", 250);
// Where the pointer's entry holds the page's thread for 2.5 s.
const zone = document.createElement("div");
Object.assign(zone.style, { position: "fixed", left: "100px", top: "400px", width: "300px", height: "40px", zIndex: "2147483647", background: "#ccc" });
zone.addEventListener("mouseover", () => {
  const until = performance.now() + 2500;
  while (performance.now() < until) {}
});
document.body.appendChild(zone);
addEventListener("keydown", (e) => {
  if (e.key !== "F9") return;
  e.preventDefault();
  const until = performance.now() + 2500;
  while (performance.now() < until) {}
}, true);
// After F8 the page leaves the next key's note out, as if it had never seen that key.
const notes = window.webkit.messageHandlers.keyseen;
const note = notes.postMessage.bind(notes);
let dropNext = false;
notes.postMessage = (value) => {
  if (dropNext) dropNext = false;
  else note(value);
};
addEventListener("keydown", (e) => {
  if (e.key === "F8") dropNext = true;
});
let last = "";
setInterval(() => {
  const now = "a=[" + document.getElementById("order-a").value + "] b=[" + document.getElementById("order-b").value + "]";
  if (now === last || !window.__KERNO_IPC__) return;
  last = now;
  window.__KERNO_IPC__.invoke("ui_desktop_log", { level: "INFO", message: "window check: fields " + now });
}, 100);
window.__KERNO_IPC__?.invoke("ui_desktop_log", { level: "INFO", message: "window check: fields ready" });
JS

# Field centres on the screen (the page starts below the window's menu bar, about 30 px).
A_X=250 A_Y=150 B_X=250 B_Y=300 BUSY_X=250 BUSY_Y=450

if [ "${3:-}" = --inside ]; then
  log=$4
  export KERNO_TEST_PAGE_SCRIPT=$FIELDS_SCRIPT
  start_window
  wait_for 60 logged "window check: fields ready" || fail "the page script did not lay out the fields"
  fields_are() { grep "window check: fields " "$log" | tail -1 | grep -qF "fields $1"; }
  round=0
  for after in "" "xyz"; do
    round=$((round + 1))
    xdotool mousemove $A_X $A_Y click 1
    sleep 0.5
    xdotool key F9
    xdotool type --delay 30 "abc"
    xdotool mousemove $B_X $B_Y click 1
    [ -n "$after" ] && xdotool type --delay 30 "$after"
    expected="a=[abc] b=[$after]"
    wait_for 20 fields_are "$expected" || fail "round $round: expected $expected, the fields hold $(grep 'window check: fields ' "$log" | tail -1 | sed 's/.*fields //')"
    # Emptied for the next round.
    for field in "$A_X $A_Y" "$B_X $B_Y"; do
      # shellcheck disable=SC2086
      xdotool mousemove $field click 1 key ctrl+a BackSpace
    done
    wait_for 20 fields_are "a=[] b=[]" || fail "round $round: the fields were not emptied"
  done
  # Letters typed right after a click go where it put the focus, though the click reaches the page
  # after them: WebKit holds it behind the pointer's move into the busy zone, which the page takes
  # only once its thread is free again.
  xdotool mousemove $A_X $A_Y click 1
  sleep 0.5
  xdotool mousemove $BUSY_X $BUSY_Y
  sleep 0.3
  xdotool mousemove $B_X $B_Y click 1 type --delay 30 "klm"
  wait_for 20 fields_are "a=[] b=[klm]" || fail "keys typed right after a click: expected a=[] b=[klm], the fields hold $(grep 'window check: fields ' "$log" | tail -1 | sed 's/.*fields //')"
  xdotool mousemove $B_X $B_Y click 1 key ctrl+a BackSpace
  wait_for 20 fields_are "a=[] b=[]" || fail "after the busy zone: the fields were not emptied"
  # A key the page never tells of does not hold the click for good: once the page answers with no
  # note, the click goes on.
  xdotool mousemove $A_X $A_Y click 1
  sleep 0.5
  xdotool key F8 type "q"
  xdotool mousemove $B_X $B_Y click 1 type "r"
  wait_for 20 fields_are "a=[q] b=[r]" || fail "a key the page never told of: the fields hold $(grep 'window check: fields ' "$log" | tail -1 | sed 's/.*fields //')"
  # Only that key went untold: the busy rounds' clicks waited for the page's notes, not for the
  # window to give up on them.
  untold=$(grep -c "WARN input_order_keys_untold" "$log" || true)
  [ "$untold" = 1 ] || fail "the window gave up on untold keys $untold times, where only F8's next key went untold"
  # Input held for a page whose process then ends was aimed at what that page showed: the page
  # loaded after it does not get it.
  xdotool mousemove $A_X $A_Y click 1
  sleep 0.5
  xdotool key F9 type "abc"
  xdotool mousemove $B_X $B_Y click 1
  page=$(web_process) || fail "no web process"
  kill -9 "$page"
  wait_for 60 logged "INFO web_process_page_reloaded" || fail "the page was not loaded again after its process ended"
  wait_for 20 logged "INFO input_order_held_dropped held=" || fail "the click held for the ended page was not dropped"
  import -window root "$ARTIFACTS/window-input-order.png" || true
  exit 0
fi

mkdir -p "$ARTIFACTS"
prepare_window_data_root
bash "$HERE/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$log"
echo "window input order passed"
