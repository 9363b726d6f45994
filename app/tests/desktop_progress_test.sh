#!/usr/bin/env bash
# The customer export's progress bar in the real desktop window on a large ledger (the stress set,
# 200,000 customers): signed in by typing, the export started from the list and saved through the
# native save dialog, the bar pictured while it moves, then a second export cancelled from its bar.
# The pictures (desktop-progress-*.png) are kept to be looked at.
# Usage (under scripts/with-display):
#   desktop_progress_test.sh VELMORA STRESS_DATA_DIR SCREENSHOT_DIR
set -uo pipefail

program=$1
stress=$2
screenshots=$3
title="墨衡簿"
password="tulip4Rx"

# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"
need_display_and_tools xdotool xwininfo wmctrl import convert md5sum

work=$(mktemp -d "${TMPDIR:-/tmp}/zvr_progress_XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

capture() { import -window "$wid" "$1" 2>/dev/null; }
pixel() { import -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -oE '#[0-9A-F]{6}' | head -n 1; }
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  while ((SECONDS < deadline)); do
    "$@" && return 0
    sleep 0.2
  done
  "$@"
}
brand_blue="#1D4ED8"
click_at() { xdotool mousemove --window "$wid" "$1" "$2" click 1 mousemove --window "$wid" 80 700; }
# The export bar's filled width in pixels: the brand blue along its middle row, under the toolbar.
bar_fill() {
  import -window "$wid" -crop 470x1+188+143 -depth 8 txt:- 2>/dev/null | grep -c "$brand_blue"
}
bar_shown() { [ "$(bar_fill)" -gt 0 ]; }
bar_gone() { [ "$(bar_fill)" -eq 0 ]; }

# Answers the native save dialog titled $1 with the path $2.
answer_save_dialog() {
  local dialog
  dialog=$(window_titled "$1" 20)
  [ -n "$dialog" ] || return 1
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  # The name field selects the name without its extension; the whole field is replaced.
  xdotool key End shift+Home BackSpace
  xdotool type --delay 20 "$2"
  xdotool key Return
}

app="$work/app"
mkdir -p "$app" "$work/out"
cp "$stress/velmora.db" "$app/"
cp "$program" "$app/velmora"
mkdir -p "$screenshots"
rm -f "$screenshots"/desktop-progress-*.png

# One core for the program and its web view: the export of the whole ledger takes under half a
# second on a free machine, too quick to see its bar move or to cancel it from there.
one_core=$(( $(nproc) - 1 ))
# The file chooser keeps its settings through dconf, which has no session bus here.
(cd "$work" && GSETTINGS_BACKEND=memory exec taskset -c "$one_core" "$app/velmora") >"$work/velmora.out" 2>"$work/velmora.err" &
pid=$!
pids+=("$pid")
wid=$(window_titled "${title}" 30)
[ -n "$wid" ] || { fail "the window appears"; cat "$work/velmora.err" >&2; exit 1; }

login_button_drawn() { [ "$(pixel 590 548)" = "$brand_blue" ]; }
check "the sign-in screen is drawn" wait_until 60 login_button_drawn
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool mousemove --window "$wid" 590 485 click 1
xdotool type --delay 30 "$password"
xdotool key Return
xdotool mousemove --window "$wid" 80 700
# The dashboard greets with its reminder dialog: its "知道了" is the brand blue in the column of
# the window's middle, below the middle.
page_dimmed() { [ "$(pixel 80 600)" != "#FFFFFF" ]; }
page_clear() { [ "$(pixel 80 600)" = "#FFFFFF" ]; }
reminder_button_y() {
  import -window "$wid" -crop 1x400+796+400 -depth 8 txt:- 2>/dev/null |
    awk -F'[,:]' -v blue="$brand_blue" '$0 ~ blue {y = $2 + 400; if (!first) first = y; last = y}
      END {if (first) print int((first + last) / 2); else exit 1}'
}
reminder_shown() { page_dimmed && reminder_button_y >/dev/null; }
if wait_until 30 reminder_shown; then
  sleep 1
  click_at 796 "$(reminder_button_y)"
  check "the reminder dialog closes" wait_until 20 page_clear
fi
customers_active() { [ "$(pixel 14 122)" = "$brand_blue" ]; }
click_at 80 122
check "the customer list opens" wait_until 30 customers_active
sleep 2
# A second program busy on the same core from here on: the export's walk yields to it (as it
# yields to the calls a person waits for), so the export lasts long enough to be cancelled from
# its bar, however quick the machine.
taskset -c "$one_core" sh -c 'while :; do :; done' &
pids+=("$!")

# --- An export with its bar moving ----------------------------------------------------------
target="$work/out/customers.xlsx"
click_at 833 86
check "the save dialog takes the path" answer_save_dialog "导出客户清单" "$target"
check "the bar appears" wait_until 30 bar_shown
fills=()
pictured=""
# One picture a turn and hardly a pause: the export of the whole ledger takes under a second.
while fill=$(bar_fill) && [ "$fill" -gt 0 ]; do
  fills+=("$fill")
  if [ -z "$pictured" ] && [ "$fill" -gt 140 ] && [ "$fill" -lt 380 ]; then
    capture "$screenshots/desktop-progress-export.png"
    pictured=yes
  fi
  sleep 0.02
done
distinct=$(printf '%s\n' "${fills[@]}" | sort -un | wc -l)
check "the bar moved through ${distinct} widths (${fills[*]})" [ "$distinct" -ge 3 ]
check "the bar was pictured midway" [ -n "$pictured" ]
file_there() { [ -s "$target" ]; }
check "the workbook was written" wait_until 30 file_there

# --- A cancelled export ------------------------------------------------------------------------
cancelled="$work/out/cancelled.xlsx"
sleep 3  # the success toast fades
click_at 833 86
check "the save dialog takes the second path" answer_save_dialog "导出客户清单" "$cancelled"
check "the second bar appears" wait_until 30 bar_shown
wide_enough() { [ "$(bar_fill)" -gt 60 ]; }
wait_until 30 wide_enough
capture "$screenshots/desktop-progress-cancelling.png"
click_at 684 143
check "取消 stops the export and the bar goes" wait_until 30 bar_gone
sleep 1
capture "$screenshots/desktop-progress-cancelled.png"
check "a cancelled export leaves no file ($(ls "$work/out" | tr '\n' ' '))" [ "$(ls -A "$work/out")" = "customers.xlsx" ]
leftovers=$(find "$work/out" -name '.zvr_*' | wc -l)
check "and no temporary ($leftovers)" [ "$leftovers" -eq 0 ]

wmctrl -c "$title"
program_ended() { ! kill -0 "$pid" 2>/dev/null || [[ $(ps -o stat= -p "$pid" 2>/dev/null) == Z* ]]; }
wait_until 20 program_ended
check "nothing was written to stderr ($(head -c 300 "$work/velmora.err" | tr '\n' '|'))" [ ! -s "$work/velmora.err" ]
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
