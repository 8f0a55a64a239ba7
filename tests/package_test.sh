#!/usr/bin/env bash
# Builds the Debian package from the build folder given as $1 and checks what
# it installs and what it depends on.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/*.deb)"
contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
fail=0
for path in ./usr/bin/tavlo-pdf ./usr/libexec/tavlo-pdf/tavlo-pdf-window \
            ./usr/share/man/man1/tavlo-pdf.1 \
            ./usr/share/applications/tavlo-pdf.desktop \
            ./usr/share/icons/hicolor/32x32/apps/tavlo-pdf.png \
            ./usr/share/icons/hicolor/256x256/apps/tavlo-pdf.png; do
  if ! grep -qxF "$path" <<<"$contents"; then
    echo "missing from the package: $path"
    fail=1
  fi
done
depends="$(dpkg-deb -f "$deb" Depends)"
for package in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6; do
  if ! grep -q "\b$package\b" <<<"$depends"; then
    echo "not among the dependencies ($depends): $package"
    fail=1
  fi
done
[[ "$(dpkg-deb -f "$deb" Package)" == tavlo-pdf ]] || { echo "wrong package name"; fail=1; }
# The installed program runs: its version from the unpacked tree.
dpkg-deb -x "$deb" "$work/root"
# The program itself needs no window toolkit; the window program does.
if objdump -p "$work/root/usr/bin/tavlo-pdf" | grep NEEDED | grep -q Qt; then
  echo "tavlo-pdf links the window toolkit"; fail=1
fi
if ! objdump -p "$work/root/usr/libexec/tavlo-pdf/tavlo-pdf-window" | grep NEEDED | grep -q Qt6Widgets; then
  echo "tavlo-pdf-window does not link the window toolkit"; fail=1
fi
[[ "$("$work/root/usr/bin/tavlo-pdf" --version)" == "Tavlo PDF Converter v1.0" ]] || {
  echo "the packaged program does not run"; fail=1; }
exit $fail
