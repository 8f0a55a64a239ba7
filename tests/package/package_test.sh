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
            ./usr/libexec/tavlo-pdf/tavlo-fonts.so \
            ./usr/share/man/man1/tavlo-pdf.1 \
            ./usr/share/bash-completion/completions/tavlo-pdf \
            ./usr/share/applications/tavlo-pdf.desktop \
            ./usr/share/icons/hicolor/32x32/apps/tavlo-pdf.png \
            ./usr/share/icons/hicolor/256x256/apps/tavlo-pdf.png; do
  if ! grep -qxF "$path" <<<"$contents"; then
    echo "missing from the package: $path"
    fail=1
  fi
done
depends="$(dpkg-deb -f "$deb" Depends)"
# Package names, one a line, without their versions.
names() { sed 's/ *([^)]*)//g; s/ *[,|] */\n/g' <<<"$1"; }
# The programs' libraries, the font module's, and the fonts it draws with.
for package in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 \
               libharfbuzz0b libharfbuzz-subset0 libfontconfig1 libfribidi0 libicu72 libdeflate0 \
               fonts-liberation2 fonts-dejavu-core fonts-droid-fallback fonts-nanum libuchardet0 \
               icc-profiles-free; do
  if ! names "$depends" | grep -qxF "$package"; then
    echo "not among the dependencies ($depends): $package"
    fail=1
  fi
done
recommends="$(dpkg-deb -f "$deb" Recommends)"
for package in fonts-symbola fonts-noto-core fonts-noto-mono; do
  if ! names "$recommends" | grep -qxF "$package"; then
    echo "$package not recommended ($recommends)"; fail=1
  fi
done
[[ "$(dpkg-deb -f "$deb" Package)" == tavlo-pdf ]] || { echo "wrong package name"; fail=1; }
# The installed program runs: its version from the unpacked tree.
dpkg-deb -x "$deb" "$work/root"
# The program itself needs no window toolkit and none of the font
# libraries; the window program and the font module do.
needed="$(objdump -p "$work/root/usr/bin/tavlo-pdf" | awk '$1 == "NEEDED" {print $2}')"
if grep -E '^lib(Qt|harfbuzz|fontconfig|deflate)' <<<"$needed"; then
  echo "tavlo-pdf links the window toolkit or a font library (above)"; fail=1
fi
for library in libharfbuzz-subset.so libfontconfig.so libdeflate.so; do
  if ! objdump -p "$work/root/usr/libexec/tavlo-pdf/tavlo-fonts.so" | grep NEEDED | grep -qF "$library"; then
    echo "tavlo-fonts.so does not link $library"; fail=1
  fi
done
if ! objdump -p "$work/root/usr/libexec/tavlo-pdf/tavlo-pdf-window" | grep NEEDED | grep -q Qt6Widgets; then
  echo "tavlo-pdf-window does not link the window toolkit"; fail=1
fi
[[ "$("$work/root/usr/bin/tavlo-pdf" --version)" == "Tavlo PDF Converter v1.0" ]] || {
  echo "the packaged program does not run"; fail=1; }

# The unpacked program draws a Polish line with a subset of Liberation Serif
# from its own font module, and without the module falls back to "?".
line='Zażółć gęślą jaźń'
printf '%s\n' "$line" >"$work/polish.txt"
if ! "$work/root/usr/bin/tavlo-pdf" -o "$work/polish.pdf" -- "$work/polish.txt" 2>"$work/err"; then
  echo "the packaged program cannot convert a Polish line:"; cat "$work/err"; fail=1
fi
[[ -s "$work/err" ]] && { echo "the packaged program warned:"; cat "$work/err"; fail=1; }
if ! pdffonts "$work/polish.pdf" | grep -qE '^[A-Z]{6}\+LiberationSerif +CID TrueType +Identity-H +yes +yes +yes'; then
  echo "no embedded subset of Liberation Serif:"; pdffonts "$work/polish.pdf"; fail=1
fi
[[ "$(pdftotext -enc UTF-8 "$work/polish.pdf" - | head -n 1)" == "$line" ]] || {
  echo "the Polish line does not read back"; fail=1; }
# A module beside the program in bin/ is not its place: it is not loaded,
# and the warning names the place where the module belongs.
mv "$work/root/usr/libexec/tavlo-pdf/tavlo-fonts.so" "$work/root/usr/bin/tavlo-fonts.so"
"$work/root/usr/bin/tavlo-pdf" -o "$work/without.pdf" -- "$work/polish.txt" 2>"$work/err" || true
grep -q "characters not in Windows-1252 were replaced by '?'" "$work/err" || {
  echo "the program did not load its module from its installed place only"; fail=1; }
place="$(realpath "$work/root/usr/libexec/tavlo-pdf")/tavlo-fonts.so"
grep -qF "Cannot load the fonts for text outside Windows-1252: '$place': " "$work/err" || {
  echo "the program did not say where its module belongs:"; cat "$work/err"; fail=1; }
exit $fail
