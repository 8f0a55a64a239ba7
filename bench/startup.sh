#!/usr/bin/env bash
# The cost of a start, the program's promise to scripts that convert one
# small file per start (find -exec, make rules, mail filters):
#   bash bench/startup.sh [PROGRAM] [STARTS]
# Times STARTS conversions of a one-line file by PROGRAM (default
# build/app/tavlo-pdf, 1000 starts) against as many starts of
# sh -c 'cat tiny.txt > out' on the same file, and prints the ratio; then
# the peak resident memory of a 100 MB conversion, from the kernel's own
# accounting through GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/app/tavlo-pdf}")"
starts="${2:-1000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "A single line of text." > tiny.txt

seconds() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000))  # microseconds
}
program_starts() {
  for ((i = 0; i < starts; i++)); do "$program" tiny.txt; done
}
cat_starts() {
  for ((i = 0; i < starts; i++)); do sh -c 'cat tiny.txt > out'; done
}
# One round each to warm the caches, then the measured rounds.
program_starts
cat_starts
ours=$(seconds program_starts)
theirs=$(seconds cat_starts)
awk -v n="$starts" -v a="$ours" -v b="$theirs" 'BEGIN {
  printf "%d starts: tavlo-pdf %.2f ms a start, sh -c \"cat > out\" %.2f ms a start, ratio %.2f\n",
         n, a / n / 1000, b / n / 1000, a / b }'

# yes ends on the broken pipe once head has its 100 MB.
{ yes "The converter writes a page of text, and every line is wrapped (see below) quickly; caf$(printf '\303\251') end." || true; } |
  head -c 100000000 > prose.txt
/usr/bin/time -f "%M %e" -o usage "$program" -o prose.pdf prose.txt
read -r kib elapsed < usage
awk -v k="$kib" -v e="$elapsed" 'BEGIN {
  printf "100 MB of prose: peak resident memory %.1f MiB, %.2f s\n", k / 1024, e }'
