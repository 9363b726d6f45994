#!/usr/bin/env bash
# What installing puts where, and the .deb's computed dependencies.
# Usage (CTest runs it): package_test.sh BUILD_DIR
set -uo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zvr_package_XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; failures=$((failures + 1)); fi
}

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1
check "the program is installed in /usr/bin" [ -x "$work/root/usr/bin/velmora" ]
check "the team server is installed in /usr/bin" [ -x "$work/root/usr/bin/velmora-server" ]
check "the installed team server runs --help" \
  bash -c "'$work/root/usr/bin/velmora-server' --help | grep -q '^用法: velmora-server '"
check "the team server has no menu entry" \
  [ -z "$(grep -rl 'velmora-server' "$work/root/usr/share" 2>/dev/null)" ]
entry="$work/root/usr/share/applications/velmora.desktop"
check "the menu entry is installed" [ -f "$entry" ]
check "the menu entry is named 墨衡簿" grep -qx 'Name=墨衡簿' "$entry"
check "the menu entry is an office and finance program" grep -qx 'Categories=Office;Finance;' "$entry"
check "the menu entry starts the program by name" grep -qx 'Exec=velmora' "$entry"
check "the menu entry's icon is the program's" grep -qx 'Icon=velmora' "$entry"
for size in 16 24 32 48 64 128 256; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/velmora.png"
  check "the ${size}px icon is a ${size}x${size} picture" \
    bash -c "[ \"\$(identify -format '%wx%h' '$icon' 2>/dev/null)\" = '${size}x${size}' ]"
done
check "nothing else is installed" \
  [ "$(cd "$work/root" && find . -type f | wc -l)" = 10 ]

if command -v dpkg-shlibdeps >/dev/null 2>&1; then
  (cd "$build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1
  deb=$(ls "$work"/package/velmora_*.deb 2>/dev/null | head -n 1)
  check "cpack makes a .deb" [ -n "$deb" ]
  depends=$(dpkg-deb -f "$deb" Depends 2>/dev/null)
  check "the package needs the CJK fonts ($depends)" grep -q 'fonts-noto-cjk' <<<"$depends"
  check "the package's library dependencies are computed (WebKit2GTK)" grep -q 'libwebkit2gtk-4.1-0' <<<"$depends"
  check "the package's library dependencies are computed (SQLite)" grep -q 'libsqlite3-0' <<<"$depends"
  check "the package holds the program stripped" \
    bash -c "dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/bin/velmora > '$work/velmora' && ! readelf -S '$work/velmora' | grep -q '\.debug_info'"
  check "the package holds the team server stripped" \
    bash -c "dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/bin/velmora-server > '$work/velmora-server' && [ -s '$work/velmora-server' ] && ! readelf -S '$work/velmora-server' | grep -q '\.debug_info'"
  check "the package's library dependencies are computed (OpenSSL, for the team server)" grep -q 'libssl3' <<<"$depends"
else
  echo "FAIL: dpkg-shlibdeps is missing (dpkg-dev; run scripts/setup)" >&2
  failures=$((failures + 1))
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
