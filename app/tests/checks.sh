# Shared by the desktop tests: tallies of checks, and the display and tools they need.
# Source it, then call need_display_and_tools TOOL...; `failures` counts the failed checks.
failures=0
pass() { echo "ok: $*"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check() {
  local description=$1
  shift
  if "$@"; then pass "$description"; else fail "$description"; fi
}
need_display_and_tools() {
  if [ -z "${DISPLAY:-}" ]; then
    echo "no display: run under scripts/with-display" >&2
    exit 2
  fi
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (run scripts/setup)" >&2; exit 2; }
  done
}
# The id of the first visible window titled exactly $1 within $2 seconds, or nothing. Asked again
# and again rather than with `xdotool search --sync`: that search ends at the first X error, and a
# window that goes away while it looks (the web view's own come and go during start-up) is one.
window_titled() {
  local title=$1 deadline=$((SECONDS + $2)) found
  while ((SECONDS < deadline)); do
    found=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.05
  done
  return 1
}
