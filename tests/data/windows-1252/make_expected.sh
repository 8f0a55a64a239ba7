#!/usr/bin/env bash
# Writes the expected PDFs of the Windows-1252 conversions from a built
# tavlo-pdf:
#
#   bash tests/data/windows-1252/make_expected.sh PATH/TO/tavlo-pdf
#
# Each case of cases.txt is converted with its options into
# expected/NAME.pdf; the digits of the creation date become zeros, so the
# file is the same on every run and every offset in it stays. The files on
# record were made by the build that began every stream's data after
# "stream" CR LF and left the CR LF out of each line's string (e3034d0; the
# ones before it, from the build that first kept the right margin, had
# "stream" and a lone CR before a page's data and CR LF inside each
# string): a document in Windows-1252 must come out of later builds byte for
# byte the same. Only write them anew from a build
# whose output for this text is meant to change.
set -euo pipefail

binary="${1:?usage: make_expected.sh PATH/TO/tavlo-pdf}"
binary="$(realpath "$binary")"
cd "$(dirname "$0")"

rm -rf expected
mkdir expected
status=0
while read -r name input options; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  output="expected/$name.pdf"
  # The options are shell words, as the test hands them to a shell.
  if ! eval "env -u DISPLAY -u WAYLAND_DISPLAY \"\$binary\" $options -o \"\$output\" -- \"\$input\""; then
    echo "make_expected.sh: $name: the conversion failed" >&2
    status=1
    continue
  fi
  LC_ALL=C sed -i -E 's#/CreationDate \(D:[0-9]{14}\)#/CreationDate (D:00000000000000)#' "$output"
  if ! LC_ALL=C grep -aq '/CreationDate (D:00000000000000)' "$output"; then
    echo "make_expected.sh: $name: no creation date found" >&2
    status=1
  fi
done <cases.txt
exit $status
