#!/usr/bin/env bash
# Closing the real window while its page cannot answer (its web process stopped with SIGSTOP, as a
# busy machine can hold it) asks the user instead of closing without the page: "等待" keeps the
# window, and the page, once it runs again, decides about the close itself; a page that answers
# while the question is shown withdraws it; "立即关闭" closes without the page.
set -euo pipefail
KERNO=$1
ARTIFACTS=$2
here=$(cd "$(dirname "$0")" && pwd)

if [ "${3:-}" = --inside ]; then
  log=$4
  # shellcheck source=window-lib.sh
  source "$here/window-lib.sh"
  fail() { fail_showing window-page-hung "$1"; }
  # answer_question KEY: the key goes to the question's window (the focus may stay on the main one).
  answer_question() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" --name '^Kerno$' 2>/dev/null); do
      xdotool windowfocus "$w" 2>/dev/null || true
    done
    xdotool key "$1"
  }
  # stop_page_and_close N: starts the window (the Nth page start), stops its web process and
  # presses Ctrl+Q; the Nth question must come.
  stop_page_and_close() {
    start_window
    wait_for 60 logged_times "$1" "INFO ui parity ui: build_info" || fail "the page did not start"
    web=$(web_process) || fail "no web process under the program"
    kill -STOP "$web"
    xdotool mousemove 640 400 key ctrl+q
    wait_for 60 logged_times "$1" "WARN page_unanswered_close_asked" || {
      kill -CONT "$web" 2>/dev/null || true
      fail "Ctrl+Q with the page stopped did not ask (closed without the page: $(grep -c window_closed_without_page "$log" || true))"
    }
    ! exited || fail "the window closed while the question was shown"
  }

  # "等待" (the default) keeps the window; the page, running again, lets it close.
  stop_page_and_close 1
  import -window root "$ARTIFACTS/window-page-hung-question.png" || true
  answer_question Return
  wait_for 30 logged "INFO page_unanswered_close_waiting" || fail "Return on the question did not choose to wait"
  ! exited || fail "choosing to wait closed the window"
  kill -CONT "$web"
  wait_for 60 ended_well || fail "the page, running again, did not close the window it was asked to close"

  # A page that answers while the question is shown withdraws it.
  stop_page_and_close 2
  kill -CONT "$web"
  wait_for 60 logged "INFO page_answered_close_question_withdrawn" || fail "the page's late answer did not withdraw the question"
  wait_for 60 ended_well || fail "the page that answered late did not close the window"

  # "立即关闭" closes without the page.
  stop_page_and_close 3
  answer_question alt+c
  wait_for 60 ended_well || fail "立即关闭 did not close the program"
  kill -CONT "$web" 2>/dev/null || true
  logged_times 1 "WARN window_closed_without_page reason=page_unresponsive" || fail "the close without the page was not logged"
  ! logged_times 2 "window_closed_without_page" || fail "a close other than the chosen one went without the page"
  exit 0
fi

mkdir -p "$ARTIFACTS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home KERNO_SKIP_BUNDLED_ASR=1 KERNO
bash "$here/with-xvfb.sh" bash "$0" "$KERNO" "$ARTIFACTS" --inside "$XDG_DATA_HOME/studio.halvenmoor.kerno/logs/desktop.log"
echo "window page hung passed"
