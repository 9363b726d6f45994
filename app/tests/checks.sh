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
