#!/usr/bin/env bash
# Installs the program's .deb on a stock Debian 12 and uses it as a desktop user would: started by
# its menu entry's command under Xvfb, signed in, its data looked for in the user's data folder,
# then the package removed while the user's data stays. Meant for a throw-away root made by the
# stock-root trial tool, with the .deb put in its apt archive folder first, run as root there:
#   STOCK_TEST_COMMAND='bash packaging/stock-debian-trial.sh' run-in-stock-debian
# Screenshots go to /root/trial.
set -euo pipefail
deb=$(ls /var/cache/apt/archives/velmora_*.deb | tail -n 1)
out=/root/trial
mkdir -p "$out"
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# The package's own dependencies come with it; the rest are the tools of this trial.
apt-get install -y -qq --no-install-recommends "$deb" xvfb xauth openbox wmctrl xdotool imagemagick sqlite3 x11-utils \
  >"$out/apt.log" 2>&1 || { tail -n 30 "$out/apt.log"; exit 1; }
check "the program is installed in /usr/bin" [ -x /usr/bin/velmora ]
check "the menu entry is installed" [ -f /usr/share/applications/velmora.desktop ]
check "the icons are installed" [ -f /usr/share/icons/hicolor/48x48/apps/velmora.png ]
check "the CJK fonts came with it" bash -c "dpkg -s fonts-noto-cjk >/dev/null"

useradd --create-home li
home=/home/li
Xvfb :7 -screen 0 1600x1000x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=:7
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox --sm-disable >/dev/null 2>&1 &
sleep 1

# The menu entry's command, as the user, in the user's home.
command=$(sed -n 's/^Exec=//p' /usr/share/applications/velmora.desktop)
echo "menu entry command: $command"
runtime=$(mktemp -d)
chown li "$runtime"
chmod 700 "$runtime"
(cd "$home" && setpriv --reuid=li --regid=li --init-groups env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY=:7 \
  XDG_RUNTIME_DIR="$runtime" NO_AT_BRIDGE=1 LANG=C.UTF-8 $command) >"$out/program.out" 2>"$out/program.err" &
pid=$!
wid=$(timeout 40 xdotool search --sync --onlyvisible --name '^墨衡簿$' | head -n 1 || true)
check "the window appears (stderr: $(tr '\n' '|' <"$out/program.err"))" [ -n "$wid" ]
sleep 3
import -window root "$out/signin.png"
xdotool mousemove --window "$wid" 590 477 click 1
sleep 0.3
xdotool type --delay 20 tulip4Rx
xdotool key Return
sleep 3
import -window root "$out/signed-in.png"
# The about screen names the folder in use.
xdotool mousemove --window "$wid" 60 238 click 1
sleep 2
import -window root "$out/about.png"
data="$home/.local/share/velmora"
check "the database is in the user's data folder" [ -f "$data/velmora.db" ]
check "the attachments are in the user's data folder" [ -d "$data/attachment" ]
check "the data folder belongs to the user" [ "$(stat -c %U "$data/velmora.db")" = li ]
wmctrl -c 墨衡簿
status=0
wait "$pid" || status=$?
check "closing the window ends the program with exit status 0 (got $status)" [ "$status" = 0 ]
check "the database is intact" [ "$(sqlite3 "$data/velmora.db" 'PRAGMA integrity_check')" = ok ]

dpkg -r velmora >"$out/remove.log" 2>&1
check "dpkg -r removes the program" [ ! -e /usr/bin/velmora ]
check "dpkg -r removes the menu entry" [ ! -e /usr/share/applications/velmora.desktop ]
check "dpkg -r leaves the user's data" [ -f "$data/velmora.db" ]
kill "$xvfb" 2>/dev/null || true
echo "$failures failed"
[ "$failures" = 0 ]
