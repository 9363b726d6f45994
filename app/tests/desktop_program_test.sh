#!/usr/bin/env bash
# The real desktop program, used the way a user would: copied into a fresh directory and started
# from elsewhere, its window looked at, resized and closed through the X server and its window
# manager; started a second time on the same data; then started where it cannot keep its data.
# Usage (CTest runs it under scripts/with-display): desktop_program_test.sh VELMORA SCREENSHOT_DIR
set -uo pipefail

program=$1
screenshots=$2
title="墨衡簿"

# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"
need_display_and_tools xdotool xwininfo xprop wmctrl import convert xev setpriv stdbuf flock

work=$(mktemp -d "${TMPDIR:-/tmp}/zvr_desktop_XXXXXX")
chmod 755 "$work"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $2 seconds for child process $1 to end; sets exit_status ("timeout" if it did not).
wait_for_exit() {
  local pid=$1 limit=$2 i state
  exit_status=timeout
  for ((i = 0; i < limit * 10; i++)); do
    state=$(ps -o stat= -p "$pid" 2>/dev/null)
    if [ -z "$state" ] || [[ $state == Z* ]]; then
      wait "$pid"
      exit_status=$?
      return
    fi
    sleep 0.1
  done
}

# Records every window that is mapped on the screen while it runs.
start_map_watch() {
  stdbuf -oL xev -root -event substructure >"$1" 2>/dev/null &
  watch_pid=$!
  pids+=("$watch_pid")
  sleep 0.3
}
stop_map_watch() {
  sleep 0.5
  kill "$watch_pid" 2>/dev/null
  wait "$watch_pid" 2>/dev/null
}
windows_mapped() { grep -cE '^(MapRequest|MapNotify) event' "$1"; }

window_size() { xwininfo -id "$1" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w "x" h}'; }

# --- A first start, from another working directory --------------------------------------------
app="$work/app"
elsewhere="$work/elsewhere"
mkdir "$app" "$elsewhere"
cp "$program" "$app/velmora"

start_map_watch "$work/first-start.xev"
(cd "$elsewhere" && exec "$app/velmora") >"$work/first.out" 2>"$work/first.err" &
pid=$!
pids+=("$pid")

wid=$(window_titled "${title}" 30)
if [ -z "$wid" ]; then
  fail "the window titled $title appears"
  cat "$work/first.err" >&2
  exit 1
fi
pass "the window titled $title appears"
check "the window belongs to the program" [ "$(xdotool getwindowpid "$wid")" = "$pid" ]
check "velmora.db is created beside the executable" [ -f "$app/velmora.db" ]
check "attachment is created beside the executable" [ -d "$app/attachment" ]
check "nothing is created in the working directory" [ -z "$(ls -A "$elsewhere")" ]
check "the window opens at 1180x800 (got $(window_size "$wid"))" [ "$(window_size "$wid")" = "1180x800" ]

# Centred: the window's middle is the screen's middle, give or take the frame.
read -r x y < <(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
read -r sw sh < <(xwininfo -root | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}')
check "the window opens centred (at $x,$y on ${sw}x${sh})" \
  [ $((x + 590 - sw / 2)) -le 40 -a $((sw / 2 - x - 590)) -le 40 -a $((y + 400 - sh / 2)) -le 40 -a $((sh / 2 - y - 400)) -le 40 ]
check "the window asks for a minimum size of 1150x750" \
  bash -c "xprop -id $wid WM_NORMAL_HINTS | grep -q 'minimum size: 1150 by 750'"
check "the window asks for no maximum size" bash -c "! xprop -id $wid WM_NORMAL_HINTS | grep -q 'maximum size'"

# The embedded front end is drawn: wait until the window holds a picture, not a blank page.
mkdir -p "$screenshots"
drawn=""
for _ in $(seq 1 100); do
  colours=$(import -window "$wid" png:- 2>/dev/null | convert png:- -format %k info: 2>/dev/null || echo 0)
  if [ "${colours:-0}" -gt 200 ]; then drawn=yes; break; fi
  sleep 0.2
done
sleep 0.5
import -window root "$screenshots/desktop-signin.png"
check "the front end is drawn in the window (see $screenshots/desktop-signin.png)" [ -n "$drawn" ]

# Sign in like a user: click the password field, type, press Enter; the main layout's white top
# bar then replaces the sign-in screen's blue background.
pixel() { import -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -oE '#[0-9A-F]{6}' | head -n 1; }
top_before=$(pixel 600 20)
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool mousemove --window "$wid" 590 477 click 1
sleep 0.3
xdotool type --delay 20 "tulip4Rx"
xdotool key Return
signed_in=""
for _ in $(seq 1 50); do
  if [ "$(pixel 600 20)" = "#FFFFFF" ]; then signed_in=yes; break; fi
  sleep 0.2
done
sleep 0.8
import -window root "$screenshots/desktop-main-layout.png"
check "signing in shows the main layout (top bar $top_before, then $(pixel 600 20); see $screenshots/desktop-main-layout.png)" \
  [ -n "$signed_in" ]

xdotool windowsize "$wid" 800 600
sleep 1
size=$(window_size "$wid")
check "the window cannot be made smaller than 1150x750 (asked 800x600, got $size)" \
  [ "${size%x*}" -ge 1150 -a "${size#*x}" -ge 750 ]
xdotool windowsize "$wid" 1300 900
sleep 1
check "the window can be made larger (asked 1300x900, got $(window_size "$wid"))" [ "$(window_size "$wid")" = "1300x900" ]

wmctrl -c "$title"
wait_for_exit "$pid" 20
check "closing the window ends the program with exit status 0 (got $exit_status)" [ "$exit_status" = "0" ]
check "the database was closed (no journal left)" [ ! -e "$app/velmora.db-wal" ]
stop_map_watch
check "the window watch sees the program's window" [ "$(windows_mapped "$work/first-start.xev")" -gt 0 ]

# --- SIGTERM or SIGINT while it works: closed as the window is, the database intact ----------
for signal in TERM INT; do
  (cd "$elsewhere" && exec "$app/velmora") >"$work/signal.out" 2>"$work/signal.err" &
  pid=$!
  pids+=("$pid")
  wid=$(window_titled "${title}" 30)
  check "SIG$signal: the window appears" [ -n "$wid" ]
  sleep 2
  # Signing in is work under way (a password hash, a write of the sign-in); the signal comes in the middle.
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  xdotool mousemove --window "$wid" 590 477 click 1
  sleep 0.3
  xdotool type --delay 5 "tulip4Rx"
  xdotool key Return
  kill "-$signal" "$pid"
  wait_for_exit "$pid" 20
  check "SIG$signal ends the program with exit status 0 (got $exit_status)" [ "$exit_status" = "0" ]
  check "SIG$signal: the database was closed (no journal left)" [ ! -e "$app/velmora.db-wal" ]
  check "SIG$signal: the database is intact" [ "$(sqlite3 "$app/velmora.db" 'PRAGMA integrity_check')" = "ok" ]
  check "SIG$signal: the administrator is still there" \
    [ "$(sqlite3 "$app/velmora.db" "SELECT count(*) FROM sys_user WHERE username = 'admin'")" = "1" ]
done

# --- A second start on the same data: the running window comes to the front ---------------
visible_windows() { xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | wc -l; }
(cd "$elsewhere" && VELMORA_TRACE_STARTUP=1 exec "$app/velmora") >"$work/running.out" 2>"$work/running.err" &
pid=$!
pids+=("$pid")
wid=$(window_titled "${title}" 30)
check "second start: the first window appears" [ -n "$wid" ]
# The stages it reached, to see where a start that shows no window stopped.
if [ -z "$wid" ]; then
  echo "its start-up stages:"; cat "$work/running.err"
  echo "its state: $(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null) $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  for task in /proc/"$pid"/task/*; do echo "  thread $(cat "$task/comm" 2>/dev/null): $(cat "$task/wchan" 2>/dev/null)"; done
  command -v gdb >/dev/null && gdb -p "$pid" -batch -ex "thread apply all bt 8" 2>/dev/null | grep -E "^#|^Thread" | head -60
fi
check "second start: the socket beside the lock is the user's alone (mode $(stat -c %a "$app/velmora.sock" 2>/dev/null))" \
  [ "$(stat -c %a "$app/velmora.sock" 2>/dev/null)" = "600" ]
# Out of sight: minimised, so only being brought back shows it again.
xdotool windowminimize --sync "$wid"
check "second start: the first window is minimised before" bash -c "xprop -id $wid _NET_WM_STATE | grep -q HIDDEN"
for round in 1 2; do
  (cd "$elsewhere" && exec "$app/velmora") >"$work/second.out" 2>"$work/second.err" &
  second=$!
  pids+=("$second")
  wait_for_exit "$second" 20
  check "second start ($round): ends with exit status 0 (got $exit_status)" [ "$exit_status" = "0" ]
  check "second start ($round): nothing on stderr (got: $(tr '\n' '|' <"$work/second.err"))" [ ! -s "$work/second.err" ]
  raised=""
  for _ in $(seq 1 50); do
    if [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ] && ! xprop -id "$wid" _NET_WM_STATE | grep -q HIDDEN; then
      raised=yes
      break
    fi
    sleep 0.1
  done
  check "second start ($round): the first window is restored and active" [ -n "$raised" ]
  check "second start ($round): no second window" [ "$(visible_windows)" = "1" ]
  check "second start ($round): the first program still runs" kill -0 "$pid"
  # Behind another window, which has the focus, for the second round.
  if [ "$round" = 1 ]; then
    xev >/dev/null 2>&1 &
    cover_pid=$!
    pids+=("$cover_pid")
    cover=$(window_titled "Event Tester" 10)
    xdotool windowactivate --sync "$cover" >/dev/null 2>&1 || true
    check "second start: another window has the focus before the second round" \
      [ -n "$cover" -a "$(xdotool getactivewindow 2>/dev/null)" != "$wid" ]
  fi
done
kill "$cover_pid" 2>/dev/null

# Killed without a chance to clean up: the socket file stays, and the next run (holding the
# lock) replaces it, so later starts find that run's window.
kill -9 "$pid"
wait "$pid" 2>/dev/null
check "after kill -9: the socket file is left behind" [ -S "$app/velmora.sock" ]
(cd "$elsewhere" && exec "$app/velmora") >"$work/after-kill.out" 2>"$work/after-kill.err" &
pid=$!
pids+=("$pid")
wid=$(window_titled "${title}" 30)
check "after kill -9: the next start shows its window" [ -n "$wid" ]
sleep 1
xdotool windowminimize --sync "$wid"
(cd "$elsewhere" && exec "$app/velmora") >"$work/second.out" 2>"$work/second.err" &
second=$!
pids+=("$second")
wait_for_exit "$second" 20
check "after kill -9: a second start ends with exit status 0 (got $exit_status)" [ "$exit_status" = "0" ]
raised=""
for _ in $(seq 1 50); do
  if [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ]; then raised=yes; break; fi
  sleep 0.1
done
check "after kill -9: the second start brings the new run's window to the front" [ -n "$raised" ]
wmctrl -c "$title"
wait_for_exit "$pid" 20
check "after kill -9: closing ends with exit status 0 (got $exit_status)" [ "$exit_status" = "0" ]
check "closing removes the socket file" [ ! -e "$app/velmora.sock" ]

# The data is held by something that does not answer (the lock taken by another tool): the
# second start says why in a message box and on stderr, and ends with exit status 1.
flock "$app/velmora.lock" sleep 60 &
holder=$!
pids+=("$holder")
sleep 0.3
(cd "$elsewhere" && exec "$app/velmora") >"$work/unanswered.out" 2>"$work/unanswered.err" &
second=$!
pids+=("$second")
box_id=$(window_titled "${title}" 20)
check "no answer: a message box is shown" [ -n "$box_id" ]
if [ -n "$box_id" ]; then
  check "no answer: the box is a dialog, not the program's window" \
    bash -c "xprop -id $box_id _NET_WM_WINDOW_TYPE | grep -q DIALOG"
  import -window root "$screenshots/desktop-second-start-unanswered.png"
  wmctrl -c "$title"
fi
wait_for_exit "$second" 20
check "no answer: exit status 1 (got $exit_status)" [ "$exit_status" = "1" ]
check "no answer: one line on stderr (got: $(tr '\n' '|' <"$work/unanswered.err"))" [ "$(wc -l <"$work/unanswered.err")" = "1" ]
check "no answer: the line says the data is in use and the window cannot be reached" \
  grep -q "正在使用数据目录 $app，请先关闭它再启动（无法切换到它的窗口: 没有响应）" "$work/unanswered.err"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null

# --- An installed copy: the executable's folder is read-only --------------------------------
# An unprivileged user meets a folder he cannot write the way an installed program's user meets
# /usr/bin; root writes anywhere, so the program runs as nobody there.
as_user() {
  if [ "$(id -u)" = "0" ]; then setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; else "$@"; fi
}
installed="$work/installed"
user_data="$work/user-data"
mkdir "$installed" "$user_data"
cp "$program" "$installed/velmora"
chmod 555 "$installed"
chmod 777 "$user_data"
(cd "$elsewhere" && XDG_DATA_HOME="$user_data" as_user "$installed/velmora") >"$work/installed.out" 2>"$work/installed.err" &
pid=$!
pids+=("$pid")
wid=$(window_titled "${title}" 30)
check "read-only executable folder: the window appears (stderr: $(tr '\n' '|' <"$work/installed.err"))" [ -n "$wid" ]
sleep 1
check "read-only executable folder: velmora.db is in the user's data folder" [ -f "$user_data/velmora/velmora.db" ]
check "read-only executable folder: attachment is in the user's data folder" [ -d "$user_data/velmora/attachment" ]
check "read-only executable folder: the lock is in the user's data folder" [ -f "$user_data/velmora/velmora.lock" ]
check "read-only executable folder: nothing is written beside the executable" [ "$(ls -A "$installed")" = "velmora" ]
[ -n "$wid" ] && wmctrl -c "$title"
wait_for_exit "$pid" 20
check "read-only executable folder: closing ends with exit status 0 (got $exit_status)" [ "$exit_status" = "0" ]

# --- Starts that cannot keep their data: exit status 1, one line on stderr and the reason in a
# message box, no program window; without a display, no box and no file ---------------------
# Each case prepares a fresh directory holding the program; the run command starts it.
prepare_attachment_is_a_file() { touch "$1/attachment"; }
prepare_database_is_a_folder() { mkdir "$1/velmora.db"; }
prepare_settings_unreadable() { echo '{"initialAdminPassword":' >"$1/installation.json"; }
prepare_settings_misspelt() { echo '{"backupPasphrase": "s3cret"}' >"$1/installation.json"; }
prepare_read_only_directory() { chmod 555 "$1"; }
prepare_nothing() { :; }

run_plain() { (cd "$elsewhere" && exec "$1/velmora"); }
run_without_display() { (cd "$elsewhere" && DISPLAY=:9999 exec "$1/velmora"); }
run_with_no_display_set() { (cd "$elsewhere" && exec env -u DISPLAY -u WAYLAND_DISPLAY "$1/velmora"); }
# The user's data folder cannot be made: its parent is a file.
run_user_folder_blocked() {
  touch "$1.blocker"
  (cd "$elsewhere" && XDG_DATA_HOME="$1.blocker" as_user "$1/velmora")
}

cases=(
  # name | prepare | run | expected text on stderr | box (a message box is shown) or none
  "attachment is a file|prepare_attachment_is_a_file|run_plain|创建目录失败|box"
  "velmora.db is a folder|prepare_database_is_a_folder|run_plain|数据库|box"
  "installation.json is broken|prepare_settings_unreadable|run_plain|installation.json|box"
  "installation.json has a misspelt key|prepare_settings_misspelt|run_plain|未知的设置项 backupPasphrase，可用的设置项只有 initialAdminPassword、backupPassphrase 和 signInThrottle|box"
  "the user's data folder cannot be made|prepare_read_only_directory|run_user_folder_blocked|创建数据目录失败|box"
  "the display cannot be reached|prepare_nothing|run_without_display|无法打开图形界面|none"
  "there is no display at all|prepare_nothing|run_with_no_display_set|无法打开图形界面|none"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name prepare runner expected box <<<"$entry"
  dir=$(mktemp -d "$work/zvr_case_XXXXXX")
  chmod 755 "$dir"
  cp "$program" "$dir/velmora"
  "$prepare" "$dir"
  start_map_watch "$dir.xev"
  "$runner" "$dir" >"$dir.out" 2>"$dir.err" &
  pid=$!
  pids+=("$pid")
  if [ "$box" = box ]; then
    box_id=$(window_titled "${title}" 20)
    check "$name: a message box is shown" [ -n "$box_id" ]
    if [ -n "$box_id" ]; then
      check "$name: the box is a dialog, not the program's window" \
        bash -c "xprop -id $box_id _NET_WM_WINDOW_TYPE | grep -q DIALOG"
      import -window root "$screenshots/desktop-startup-failure.png"
      wmctrl -c "$title"
    fi
  fi
  wait_for_exit "$pid" 20
  stop_map_watch
  check "$name: exit status 1 (got $exit_status)" [ "$exit_status" = "1" ]
  check "$name: one line on stderr (got: $(tr '\n' '|' <"$dir.err"))" [ "$(wc -l <"$dir.err")" = "1" ]
  check "$name: the line gives the reason ($expected)" grep -q "$expected" "$dir.err"
  check "$name: nothing on stdout" [ ! -s "$dir.out" ]
  if [ "$box" = none ]; then
    check "$name: no window is shown" [ "$(windows_mapped "$dir.xev")" = "0" ]
    check "$name: no file is created ($(ls -A "$dir" | tr '\n' ' '))" [ "$(ls -A "$dir")" = "velmora" ]
  fi
done

# --- --help: the usage, nothing written ----------------------------------------------------------
dir=$(mktemp -d "$work/zvr_help_XXXXXX")
cp "$program" "$dir/velmora"
help_text=$(env -u DISPLAY "$dir/velmora" --help)
check "--help ends with exit status 0" [ $? = 0 ]
check "--help prints the usage" grep -q "用法: velmora" <<<"$help_text"
check "--help names the user's data folder" grep -q "XDG_DATA_HOME" <<<"$help_text"
check "--help creates no file" [ "$(ls -A "$dir")" = "velmora" ]

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
