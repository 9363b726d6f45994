#!/usr/bin/env bash
# Every screen of the real desktop program on a realistic ledger, visited the way a user does:
# signed in by typing into the window, then moved about by clicking the sidebar and the links
# in the tables. A picture of the window is kept in the build folder after each step, so the
# real window can be looked at beside the browser's; the checks make sure each picture shows
# the screen it is named after, with its rows drawn.
# Usage (CTest runs it under scripts/with-display):
#   desktop_screens_test.sh VELMORA STRESS_GENERATE SCREENSHOT_DIR
set -uo pipefail

program=$1
generate=$2
screenshots=$3
title="墨衡簿"
password="tulip4Rx"

# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"
need_display_and_tools xdotool xwininfo wmctrl import convert md5sum

work=$(mktemp -d "${TMPDIR:-/tmp}/zvr_screens_XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# --- The window and what it shows -------------------------------------------------------------
# Everything below reads the window's own picture in window coordinates, which is what
# xdotool's --window clicks use too.
capture() { import -window "$wid" "$1" 2>/dev/null; }
picture_hash() { import -window "$wid" -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
pixel() { import -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -oE '#[0-9A-F]{6}' | head -n 1; }
window_size() { xwininfo -id "$1" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w "x" h}'; }

# How many pixels of picture $1 inside WxH+X+Y ($2) are near colour $3: text in the brand blue
# (links, buttons) or in red (removal links) counts the rows a table draws.
pixels_near() {
  convert "$1" -crop "$2" +repage -fuzz 25% -fill black -opaque "$3" -fuzz 0 -fill white +opaque black \
    -format '%[fx:round((1-mean)*w*h)]' info: 2>/dev/null || echo 0
}
# How many pixels inside the region are dark: the ink of text on a light page.
ink() {
  convert "$1" -crop "$2" +repage -colorspace gray -threshold 60% \
    -format '%[fx:round((1-mean)*w*h)]' info: 2>/dev/null || echo 0
}

# Polls "$@" every 0.2 s for up to $1 seconds: the machine may be busy, so nothing below waits
# a fixed time for the window to draw.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  while ((SECONDS < deadline)); do
    "$@" && return 0
    sleep 0.2
  done
  "$@"
}
# Settled: three pictures in a row, 0.3 s apart, are the same (spinners, fades and the table's
# first layout are over).
wait_settled() {
  local previous="" current same=0 deadline=$((SECONDS + 20))
  while ((SECONDS < deadline)); do
    current=$(picture_hash)
    if [ -n "$current" ] && [ "$current" = "$previous" ]; then
      same=$((same + 1))
      [ "$same" -ge 2 ] && return 0
    else
      same=0
    fi
    previous=$current
    sleep 0.3
  done
  return 1
}
picture_changed_from() { [ "$(picture_hash)" != "$1" ]; }

brand_blue="#1D4ED8"
# The kit's red of the removal links in the tables.
removal_red="#F56C6C"

# The sidebar's entries, top to bottom, at x=80; an active entry is filled with the brand blue,
# which its left padding shows at x=14.
declare -A entry_y=([dashboard]=83 [customers]=122 [projects]=161 [tools]=200 [about]=239)
entry_active() { [ "$(pixel 14 "${entry_y[$1]}")" = "$brand_blue" ]; }
# The pointer is parked on the sidebar's empty lower part after each click, so no hover colour
# or table tooltip lands in the pictures.
click_at() {
  xdotool mousemove --window "$wid" "$1" "$2" click 1 mousemove --window "$wid" 80 700
}

# The reminder dialog's "知道了" button: the brand blue in the column of its middle, below the
# middle of the window (the dimmed page behind the dialog is not the pure blue). Prints its y.
reminder_button_y() {
  import -window "$wid" -crop 1x400+796+400 -depth 8 txt:- 2>/dev/null |
    awk -F'[,:]' -v blue="$brand_blue" '$0 ~ blue {y = $2 + 400; if (!first) first = y; last = y}
      END {if (first) print int((first + last) / 2); else exit 1}'
}
page_dimmed() { [ "$(pixel 80 600)" != "#FFFFFF" ]; }
page_clear() { [ "$(pixel 80 600)" = "#FFFFFF" ]; }

# Visits one screen: clicks ($1 $2), waits for the picture to change and settle and for the
# sidebar to mark entry $3, then keeps the picture as desktop-screen-$4.png.
visit() {
  local x=$1 y=$2 entry=$3 name=$4 before
  before=$(picture_hash)
  click_at "$x" "$y"
  shot="$screenshots/desktop-screen-$name.png"
  if ! wait_until 30 picture_changed_from "$before"; then
    capture "$shot"
    fail "$name: the click at $x,$y changes the window (see $shot)"
    return 1
  fi
  wait_settled || echo "note: $name kept changing; pictured as it was" >&2
  capture "$shot"
  check "$name: the sidebar marks $entry (see $shot)" entry_active "$entry"
}
more_than() { [ "$1" -gt "$2" ]; }

# --- A realistic ledger beside a fresh copy of the program -------------------------------------
app="$work/app"
elsewhere="$work/elsewhere"
mkdir "$elsewhere"
if ! "$generate" --data-dir "$app" --scale 0.01 >"$work/generate.log" 2>&1; then
  cat "$work/generate.log" >&2
  fail "the stress generator fills a ledger"
  exit 1
fi
pass "the stress generator fills a ledger ($(grep -E '^generated' "$work/generate.log"))"
cp "$program" "$app/velmora"
mkdir -p "$screenshots"
rm -f "$screenshots"/desktop-screen-*.png

(cd "$elsewhere" && exec "$app/velmora") >"$work/velmora.out" 2>"$work/velmora.err" &
pid=$!
pids+=("$pid")

wid=$(window_titled "${title}" 30)
if [ -z "$wid" ]; then
  fail "the window titled $title appears"
  cat "$work/velmora.err" >&2
  exit 1
fi
pass "the window titled $title appears"
# Every click below is placed by the layout at the window's first size.
if [ "$(window_size "$wid")" != "1180x800" ]; then
  fail "the window opens at 1180x800 (got $(window_size "$wid"))"
  exit 1
fi

# --- Sign-in ------------------------------------------------------------------------------------
login_button_drawn() { [ "$(pixel 590 548)" = "$brand_blue" ]; }
check "the sign-in screen is drawn" wait_until 60 login_button_drawn
capture "$screenshots/desktop-screen-signin.png"
pass "pictured $screenshots/desktop-screen-signin.png"

xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool mousemove --window "$wid" 590 485 click 1
xdotool type --delay 30 "$password"
xdotool key Return
xdotool mousemove --window "$wid" 80 700

# --- The dashboard greets with its reminders ---------------------------------------------------
reminder_shown() { page_dimmed && reminder_button_y >/dev/null; }
shot="$screenshots/desktop-screen-dashboard-reminder.png"
if wait_until 30 reminder_shown; then
  wait_settled || echo "note: the reminder kept changing; pictured as it was" >&2
  capture "$shot"
  pass "signing in shows the dashboard with its reminder dialog (see $shot)"
  click_at 796 "$(reminder_button_y)"
  check "知道了 closes the reminder dialog" wait_until 20 page_clear
else
  # Signed out, no other screen can be reached.
  capture "$shot"
  fail "signing in shows the dashboard with its reminder dialog (see $shot)"
  exit 1
fi

shot="$screenshots/desktop-screen-dashboard.png"
wait_settled || echo "note: the dashboard kept changing; pictured as it was" >&2
capture "$shot"
check "dashboard: the sidebar marks dashboard (see $shot)" entry_active dashboard
visit_links=$(pixels_near "$shot" 40x540+598+250 "$brand_blue")
check "dashboard: the visit reminders list many customers ($visit_links link pixels)" more_than "$visit_links" 500

# --- Customers ----------------------------------------------------------------------------------
# The first visit reminder's 查看 opens a customer who has follow-ups; the list comes after.
if visit 541 265 customers customer-detail; then
  follow_rows=$(pixels_near "$shot" 100x410+560+380 "$removal_red")
  check "customer-detail: the follow-up table has rows ($follow_rows removal-link pixels)" more_than "$follow_rows" 300
fi
if visit 80 "${entry_y[customers]}" customers customers; then
  names=$(pixels_near "$shot" 130x620+200+160 "$brand_blue")
  check "customers: the list is full of customer names ($names link pixels)" more_than "$names" 2000
fi

# --- Projects -----------------------------------------------------------------------------------
if visit 80 "${entry_y[projects]}" projects projects; then
  names=$(pixels_near "$shot" 150x620+200+160 "$brand_blue")
  check "projects: the list is full of project names ($names link pixels)" more_than "$names" 2000
fi
# The fourth row's 详情: a project part paid, with plans and payments.
if visit 1066 302 projects project-detail; then
  payment_rows=$(pixels_near "$shot" 550x330+590+460 "$removal_red")
  check "project-detail: plans and payments have rows ($payment_rows removal-link pixels)" more_than "$payment_rows" 400
fi

# --- Tools and about ----------------------------------------------------------------------------
if visit 80 "${entry_y[tools]}" tools tools; then
  # A fresh installation seals with the built-in pass phrase, and the backup card says so.
  warning=$(pixels_near "$shot" 500x40+250+130 "#B45309")
  check "tools: the backup card warns of the built-in pass phrase ($warning warning pixels)" more_than "$warning" 300
  # The account card sits below the backup and Excel cards: scrolled to the end, as a user does,
  # its rows are in view.
  before=$(picture_hash)
  xdotool mousemove --window "$wid" 660 500 click --repeat 10 --delay 30 5 mousemove --window "$wid" 80 700
  wait_until 10 picture_changed_from "$before" && wait_settled
  shot="$screenshots/desktop-screen-tools-accounts.png"
  capture "$shot"
  accounts=$(pixels_near "$shot" 170x500+940+300 "$brand_blue")
  check "tools: the account table lists the staff ($accounts link pixels, see $shot)" more_than "$accounts" 500
fi
if visit 80 "${entry_y[about]}" about about; then
  text=$(ink "$shot" 950x480+200+90)
  check "about: the page carries its text ($text dark pixels)" more_than "$text" 5000
fi

# --- Closing ------------------------------------------------------------------------------------
wmctrl -c "$title"
ended=""
program_ended() { ! kill -0 "$pid" 2>/dev/null || [[ $(ps -o stat= -p "$pid" 2>/dev/null) == Z* ]]; }
if wait_until 20 program_ended; then
  wait "$pid"
  status=$?
  ended=yes
fi
check "closing the window ends the program with exit status 0 (got ${status:-no exit})" [ -n "$ended" -a "${status:-1}" = "0" ]
check "nothing was written to stderr ($(head -c 300 "$work/velmora.err" | tr '\n' '|'))" [ ! -s "$work/velmora.err" ]

echo "pictures in $screenshots:"
ls -1 "$screenshots"/desktop-screen-*.png
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
